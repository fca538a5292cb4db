// The engine's strict JSON reader: an order-preserving JSON tree that keeps repeated keys,
// and the record reader every engine JSON format (schema entries, meta.json, footers, the
// managed-file list, pre-tokenized texts) reads its records with.
//
// Engine JSON records are read leniently but strictly:
//   - keys in any order; unknown keys are skipped whatever their value;
//   - a key given twice is an error: "duplicate field `name`";
//   - a missing required key is an error: "missing field `name`";
//   - a record may also be given as an array of its values in declaration order; a short
//     array is "invalid length 2, expected struct X with 5 elements", a long one
//     "invalid length 6, expected fewer elements in array";
//   - a value of the wrong kind is "invalid type: <found>, expected <what>", with <found>
//     one of: null, boolean `true`, integer `5`, floating point `1.5`, string "x",
//     sequence, map;
//   - an enumeration word is a string, or an object with one key (the word) whose value is
//     null or {}; other words are "unknown variant `w`, expected one of `a`, `b`, `c`".
// Syntax errors carry the parser's text. Nesting deeper than 128 levels is refused.
//
// Thread safety: values are immutable after parsing; functions are pure.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sevrik {

// The error of reading a JSON document or record: one message text.
struct JsonError {
  std::string message;
  const std::string& to_string() const { return message; }
};

template <typename T>
using JsonResult = std::expected<T, JsonError>;

class JsonValue {
 public:
  enum class Kind : uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
  using Member = std::pair<std::string, JsonValue>;

  JsonValue() = default;
  static JsonValue null() { return JsonValue(); }
  static JsonValue boolean(bool b);
  static JsonValue unsigned_integer(uint64_t u);
  static JsonValue signed_integer(int64_t i);  // negative values
  static JsonValue floating(double f);
  static JsonValue string(std::string s);
  static JsonValue array(std::vector<JsonValue> items = {});
  static JsonValue object(std::vector<Member> members = {});

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_object() const { return kind_ == Kind::Object; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_string() const { return kind_ == Kind::String; }

  bool as_bool() const { return bool_; }
  uint64_t as_unsigned() const { return unsigned_; }
  int64_t as_signed() const { return signed_; }
  double as_float() const { return float_; }
  const std::string& as_string() const { return string_; }
  const std::vector<JsonValue>& items() const { return items_; }
  std::vector<JsonValue>& items() { return items_; }
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members() { return members_; }

  // How the value is named in "invalid type" errors: `integer `5``, `map`, ...
  std::string describe() const;

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  uint64_t unsigned_ = 0;
  int64_t signed_ = 0;
  double float_ = 0;
  std::string string_;
  std::vector<JsonValue> items_;
  std::vector<Member> members_;
};

// Parses one JSON document (surrounding whitespace allowed, nothing else after it).
JsonResult<JsonValue> parse_json(std::string_view text);

// Error builders in the reader's generic forms.
JsonError json_missing_field(std::string_view field);
JsonError json_duplicate_field(std::string_view field);
JsonError json_invalid_type(const JsonValue& found, std::string_view expected);
JsonError json_invalid_value(std::string_view found, std::string_view expected);
JsonError json_invalid_length(size_t len, std::string_view expected);
JsonError json_unknown_variant(std::string_view word, std::span<const std::string_view> expected);
JsonError json_custom(std::string text);

// Scalar readers; each fails with an invalid-type (or invalid-value for out-of-range
// integers) error.
JsonResult<bool> json_bool(const JsonValue& v);                 // expected "a boolean"
JsonResult<std::string> json_string(const JsonValue& v);        // expected "a string"
JsonResult<uint64_t> json_u64(const JsonValue& v);              // expected "u64"
JsonResult<uint32_t> json_u32(const JsonValue& v);              // expected "u32"
JsonResult<int64_t> json_i64(const JsonValue& v);               // expected "i64"
JsonResult<double> json_f64(const JsonValue& v);                // expected "f64"

// Reads an enumeration word (see above): returns the index of the word in `words`.
// `expecting` names the value in invalid-type errors of the single-key object form
// ("variant identifier" by convention).
JsonResult<size_t> json_variant(const JsonValue& v, std::span<const std::string_view> words);

// A record given as an object or as an array (see above).
//
//   static constexpr std::string_view kFields[] = {"name", "type", "options"};
//   auto rec = RecordReader::open(value, "struct FieldEntry", kFields);
//   if (!rec) return std::unexpected(rec.error());
//   auto name = rec->required(0);         // "missing field `name`" when absent
//   const JsonValue* opt = rec->optional(2);
class RecordReader {
 public:
  // Fails when `value` is neither object nor array ("invalid type: ..., expected
  // <expecting>"), on a repeated known key, or on an array longer than `fields`. `value`
  // and `fields` (usually a static array) must outlive the reader.
  static JsonResult<RecordReader> open(const JsonValue& value, std::string_view expecting,
                                       std::span<const std::string_view> fields);

  // The value of field `i`, or nullptr when it is absent.
  const JsonValue* optional(size_t i) const { return values_[i]; }
  // The value of field `i`; a missing field fails with "missing field `f`" (object form) or
  // "invalid length n, expected <expecting> with <N> elements" (array form).
  JsonResult<const JsonValue*> required(size_t i) const;

  bool is_array_form() const { return array_form_; }

 private:
  std::string expecting_;
  std::span<const std::string_view> fields_;
  std::vector<const JsonValue*> values_;
  bool array_form_ = false;
  size_t array_len_ = 0;
};

}  // namespace sevrik
