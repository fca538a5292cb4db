/*
 * Converts pre-tokenized text to and from its JSON form. Writing builds an insertion-ordered
 * document and dumps it in one go. Reading goes top down: the outer record is opened first, then
 * each array element is opened as a token record, and the first error ends the whole conversion,
 * so a caller never gets a partly filled value.
 */
#include "schema/token.h"

#include <nlohmann/json.hpp>

#include "common/try.h"

#include "common/utf8.h"

namespace sevrik {

JsonResult<std::string> pre_tokenized_to_json(const PreTokenizedString& value) {
  // Checked up front because the JSON library's dump throws on invalid UTF-8 by default; here the
  // caller gets an error result instead.
  if (!is_valid_utf8(value.text)) return std::unexpected(json_custom("text is not valid UTF-8"));
  nlohmann::ordered_json tokens = nlohmann::ordered_json::array();
  for (const auto& t : value.tokens) {
    if (!is_valid_utf8(t.text)) return std::unexpected(json_custom("token text is not valid UTF-8"));
    // The ordered object keeps keys in insertion order, so the order of these assignments is the
    // key order of the output.
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["offset_from"] = static_cast<uint64_t>(t.offset_from);
    o["offset_to"] = static_cast<uint64_t>(t.offset_to);
    o["position"] = static_cast<uint64_t>(t.position);
    o["text"] = t.text;
    o["position_length"] = static_cast<uint64_t>(t.position_length);
    tokens.push_back(std::move(o));
  }
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  root["text"] = value.text;
  root["tokens"] = std::move(tokens);
  std::string out;
  out.reserve(128);
  out = root.dump();
  return out;
}

namespace {

// The index counts into the field list the record was opened with, so reordering kFields means
// changing the indices at the call sites too.
JsonResult<size_t> required_usize(const RecordReader& rec, size_t i) {
  SEVRIK_TRY_ASSIGN(v, rec.required(i));
  SEVRIK_TRY_ASSIGN(n, json_u64(*v));
  return static_cast<size_t>(n);
}

JsonResult<Token> token_from_json(const JsonValue& value) {
  static constexpr std::string_view kFields[] = {"offset_from", "offset_to", "position", "text", "position_length"};
  SEVRIK_TRY_ASSIGN(rec, RecordReader::open(value, "struct Token", kFields));
  Token t;
  SEVRIK_TRY_ASSIGN(from, required_usize(rec, 0));
  SEVRIK_TRY_ASSIGN(to, required_usize(rec, 1));
  SEVRIK_TRY_ASSIGN(position, required_usize(rec, 2));
  SEVRIK_TRY_ASSIGN(text_value, rec.required(3));
  SEVRIK_TRY_ASSIGN(text, json_string(*text_value));
  SEVRIK_TRY_ASSIGN(length, required_usize(rec, 4));
  t.offset_from = from;
  t.offset_to = to;
  t.position = position;
  t.text = std::move(text);
  t.position_length = length;
  return t;
}

}  // namespace

JsonResult<PreTokenizedString> pre_tokenized_from_json(const JsonValue& value) {
  static constexpr std::string_view kFields[] = {"text", "tokens"};
  SEVRIK_TRY_ASSIGN(rec, RecordReader::open(value, "struct PreTokenizedString", kFields));
  SEVRIK_TRY_ASSIGN(text_value, rec.required(0));
  SEVRIK_TRY_ASSIGN(text, json_string(*text_value));
  SEVRIK_TRY_ASSIGN(tokens_value, rec.required(1));
  // Checked before items() is used, so a non-array gives a type error.
  if (!tokens_value->is_array()) return std::unexpected(json_invalid_type(*tokens_value, "a sequence"));
  PreTokenizedString out;
  out.text = std::move(text);
  out.tokens.reserve(tokens_value->items().size());
  for (const auto& item : tokens_value->items()) {
    SEVRIK_TRY_ASSIGN(token, token_from_json(item));
    out.tokens.push_back(std::move(token));
  }
  return out;
}

}  // namespace sevrik
