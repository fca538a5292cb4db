/*
 * Builds JSON query terms inside a term borrowed from the caller. Segments are pushed first, then
 * the path is closed with a type and the value bytes follow. Both builders at the end close the
 * path themselves, and since closing first cuts back to the path, they can run one after the other
 * on the same writer. The path stack holds the lengths that make this cutting possible.
 */
#include "indexer/json_term_writer.h"

#include <charconv>
#include <cstdint>

#include "common/bytes.h"
#include "common/date_time.h"
#include "common/monotonic_u64.h"
#include "common/panic.h"
#include "schema/schema.h"

namespace sevrik {
namespace {

std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `text` without one leading "+", if any.
std::string_view strip_plus(std::string_view text) {
  return !text.empty() && text[0] == '+' ? text.substr(1) : text;
}

template <typename T>
std::optional<T> parse_whole(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it can't use, so the end check is what rejects "12ab".
  // A number out of range for T fails through ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Optional "+" or "-", then digits only.
std::optional<int64_t> parse_i64(std::string_view text) {
  std::string_view rest = text;
  if (!rest.empty() && rest[0] == '-') {
    if (rest.size() < 2 || !is_digit(rest[1])) return std::nullopt;
    return parse_whole<int64_t>(rest);
  }
  rest = strip_plus(rest);
  // The digit check turns away "+-5", which from_chars would otherwise read as -5 once the plus is
  // gone.
  if (rest.empty() || !is_digit(rest[0])) return std::nullopt;
  return parse_whole<int64_t>(rest);
}

std::optional<uint64_t> parse_u64(std::string_view text) {
  const std::string_view rest = strip_plus(text);
  if (rest.empty() || !is_digit(rest[0])) return std::nullopt;
  return parse_whole<uint64_t>(rest);
}

// Decimal or exponent notation, optionally signed.
std::optional<double> parse_f64(std::string_view text) {
  const std::string_view rest = strip_plus(text);
  // A shorter rest means a plus was stripped; a second sign after it is refused.
  if (rest.empty() || (rest.size() < text.size() && (rest[0] == '+' || rest[0] == '-'))) return std::nullopt;
  return parse_whole<double>(rest);
}

}  // namespace

JsonTermWriter JsonTermWriter::from_field_and_json_path(Field field, std::string_view json_path, bool expand_dots,
                                                        Term& term) {
  if (!term.value_bytes().empty()) panic("assertion failed: a JSON term writer needs an empty term");
  term.clear_with_field_and_type(Type::Json, field);
  JsonTermWriter writer(term, expand_dots);
  for (const std::string& segment : split_json_path(json_path)) writer.push_path_segment(segment);
  return writer;
}

void JsonTermWriter::push_path_segment(std::string_view segment) {
  term_.truncate_value_bytes(path_stack_.back());
  // An earlier close may have turned this byte into the end-of-path byte, so it becomes a
  // separator again before the path grows. With no segment pushed there is no byte to restore.
  if (path_stack_.size() > 1) term_.value_bytes_mut().back() = kJsonPathSegmentSep;
  const size_t start = term_.value_bytes().size();
  term_.append_bytes(as_bytes(segment));
  if (expand_dots_) {
    for (uint8_t& b : term_.value_bytes_mut().subspan(start)) {
      if (b == '.') b = kJsonPathSegmentSep;
    }
  }
  const uint8_t sep = kJsonPathSegmentSep;
  term_.append_bytes({&sep, 1});
  // The length includes the trailing separator: pushing "a" then "b" leaves 61 01 62 01 and the
  // stack 0, 2, 4.
  path_stack_.push_back(term_.value_bytes().size());
}

void JsonTermWriter::close_path_and_set_type(Type typ) {
  term_.truncate_value_bytes(path_stack_.back());
  // Overwrites the trailing separator, so 61 01 62 01 becomes 61 01 62 00. An empty path gets no
  // end byte, only the type code.
  if (!term_.value_bytes().empty()) term_.value_bytes_mut().back() = kJsonEndOfPath;
  const uint8_t code = type_code(typ);
  term_.append_bytes({&code, 1});
}

std::optional<Term> convert_to_fast_value_and_get_term(JsonTermWriter& writer, std::string_view text) {
  std::optional<std::pair<Type, uint64_t>> typed;
  // The order decides the type: 9223372036854775808 overflows the signed parse and becomes U64,
  // and 18446744073709551616 overflows both and becomes F64.
  if (auto dt = DateTime::parse_rfc3339(text)) {
    typed = {Type::Date, i64_to_u64(dt->truncate(DateTimePrecision::Seconds).into_timestamp_nanos())};
  } else if (auto i = parse_i64(text)) {
    typed = {Type::I64, i64_to_u64(*i)};
  } else if (auto u = parse_u64(text)) {
    typed = {Type::U64, *u};
  } else if (auto f = parse_f64(text)) {
    typed = {Type::F64, f64_to_u64(*f)};
  } else if (text == "true" || text == "false") {
    typed = {Type::Bool, text == "true" ? 1u : 0u};
  }
  // Returns before the path is closed, so text that matches nothing leaves the writer's term as it
  // was.
  if (!typed) return std::nullopt;
  writer.close_path_and_set_type(typed->first);
  uint8_t value[8];
  store_be(value, typed->second, 8);
  writer.term().append_bytes(value);
  return writer.term();
}

std::vector<std::pair<size_t, Term>> set_string_and_get_terms(JsonTermWriter& writer, std::string_view text,
                                                              TextAnalyzer& analyzer) {
  writer.close_path_and_set_type(Type::Str);
  // Everything up to the type code is shared by the tokens; each one is written after this length,
  // replacing the one before.
  const size_t prefix_len = writer.term().value_bytes().size();
  std::vector<std::pair<size_t, Term>> terms;
  BoxTokenStream stream = analyzer.token_stream(text);
  while (stream->advance()) {
    const Token& token = stream->token();
    writer.term().truncate_value_bytes(prefix_len);
    writer.term().append_bytes(as_bytes(token.text));
    terms.emplace_back(token.position, writer.term());
  }
  writer.term().truncate_value_bytes(prefix_len);
  return terms;
}

}  // namespace sevrik
