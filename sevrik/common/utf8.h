// UTF-8 validation and decoding helpers shared by the decoders and the tokenizers.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sevrik {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Decodes the code point starting at `text[pos]` of valid UTF-8 text and advances `pos`
// past it. On a malformed sequence returns U+FFFD and advances one byte.
char32_t decode_utf8(std::string_view text, size_t& pos);

// Appends the UTF-8 encoding of `cp` to `out`.
void append_utf8(char32_t cp, std::string& out);

}  // namespace sevrik
