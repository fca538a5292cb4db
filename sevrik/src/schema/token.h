// Token: one unit of tokenized text; PreTokenizedString: a text with tokens computed
// elsewhere, and its compact JSON form (used inside the binary document codec):
//
//   {"text":"Hi","tokens":[{"offset_from":0,"offset_to":2,"position":0,"text":"hi","position_length":1}]}
//
// Reading that form requires all keys, skips unknown ones, refuses repeated ones and also
// accepts each record as an array of its values in field order.
//
// Thread safety: plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_reader.h"

namespace sevrik {

struct Token {
  size_t offset_from = 0;  // byte offset where the token starts
  size_t offset_to = 0;    // byte offset just after it
  // Position in the token sequence. The default is the largest value, so that the first
  // increment of a tokenizer wraps it to 0.
  size_t position = std::numeric_limits<size_t>::max();
  std::string text;
  size_t position_length = 1;

  // Back to the default above, keeping the text's allocation.
  void reset() {
    offset_from = 0;
    offset_to = 0;
    position = std::numeric_limits<size_t>::max();
    text.clear();
    position_length = 1;
  }
  bool operator==(const Token&) const = default;
};

struct PreTokenizedString {
  std::string text;
  std::vector<Token> tokens;
  bool operator==(const PreTokenizedString&) const = default;
};

// The compact JSON text above. Fails only when a text is not valid UTF-8.
JsonResult<std::string> pre_tokenized_to_json(const PreTokenizedString& value);
JsonResult<PreTokenizedString> pre_tokenized_from_json(const JsonValue& value);

}  // namespace sevrik
