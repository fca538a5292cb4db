/*
 * Turns JSON text into a JsonValue tree, then reads typed values and records out of that tree.
 * parse_json drives a streaming parser whose events go to a builder; the builder attaches each
 * finished value to the innermost open container and keeps the first error. The scalar, variant
 * and record readers work on the finished tree, branching on a value's kind before they use its
 * payload. Failures come back as JsonError values, worded by the shared json_* error builders.
 */
#include "common/json_reader.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/debug_format.h"

namespace sevrik {

// --- JsonValue ---

JsonValue JsonValue::boolean(bool b) {
  JsonValue v;
  v.kind_ = Kind::Bool;
  v.bool_ = b;
  return v;
}
JsonValue JsonValue::unsigned_integer(uint64_t u) {
  JsonValue v;
  v.kind_ = Kind::Unsigned;
  v.unsigned_ = u;
  return v;
}
JsonValue JsonValue::signed_integer(int64_t i) {
  // Non-negative input is stored as Unsigned, so a Signed value is negative: 5 becomes Unsigned 5,
  // -5 stays Signed. json_u64 and json_u32 rely on this when they refuse every Signed value.
  if (i >= 0) return unsigned_integer(static_cast<uint64_t>(i));
  JsonValue v;
  v.kind_ = Kind::Signed;
  v.signed_ = i;
  return v;
}
JsonValue JsonValue::floating(double f) {
  JsonValue v;
  v.kind_ = Kind::Float;
  v.float_ = f;
  return v;
}
JsonValue JsonValue::string(std::string s) {
  JsonValue v;
  v.kind_ = Kind::String;
  v.string_ = std::move(s);
  return v;
}
JsonValue JsonValue::array(std::vector<JsonValue> items) {
  JsonValue v;
  v.kind_ = Kind::Array;
  v.items_ = std::move(items);
  return v;
}
JsonValue JsonValue::object(std::vector<Member> members) {
  JsonValue v;
  v.kind_ = Kind::Object;
  v.members_ = std::move(members);
  return v;
}

// The returned text goes straight into error messages, so containers give only their kind, not
// their contents.
std::string JsonValue::describe() const {
  switch (kind_) {
    case Kind::Null: return "null";
    case Kind::Bool: return std::string("boolean `") + (bool_ ? "true" : "false") + "`";
    case Kind::Unsigned: return "integer `" + std::to_string(unsigned_) + "`";
    case Kind::Signed: return "integer `" + std::to_string(signed_) + "`";
    case Kind::Float: return "floating point `" + debug_float(float_) + "`";
    case Kind::String: return "string " + debug_quote(string_);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "null";
}

// --- parsing ---

namespace {

// Counts the containers open at once: the 128th nested one is accepted, the 129th refused. This
// also bounds the recursion when the nested vectors of a tree are destroyed.
constexpr size_t kMaxDepth = 128;

// Builds a JsonValue tree from parser events, keeping key order and repeated keys.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // In each handler, returning true lets the parser go on and false stops it.
  bool null() override { return add(JsonValue::null()); }
  bool boolean(bool val) override { return add(JsonValue::boolean(val)); }
  bool number_integer(number_integer_t val) override { return add(JsonValue::signed_integer(val)); }
  bool number_unsigned(number_unsigned_t val) override { return add(JsonValue::unsigned_integer(val)); }
  // Integer literals too large for 64 bits also arrive here, so 18446744073709551616 becomes a
  // Float and json_u64 reports a wrong type, not a value out of range.
  bool number_float(number_float_t val, const string_t&) override { return add(JsonValue::floating(val)); }
  bool string(string_t& val) override { return add(JsonValue::string(std::move(val))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) override { return open(JsonValue::object()); }
  // The key comes before its value, so it waits in pending_key_ until place() or open() takes it.
  bool key(string_t& val) override {
    pending_key_ = std::move(val);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(JsonValue::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto pos = what.find("] "); what.starts_with("[json.exception") && pos != std::string::npos) {
      what = what.substr(pos + 2);
    }
    return fail(std::move(what));
  }

  JsonResult<JsonValue> finish() {
    // The error is checked before the root because both can be set: for the text "1 2" the root 1
    // is already placed when the parser rejects what follows it.
    if (error_) return std::unexpected(JsonError{*error_});
    if (!root_) return std::unexpected(JsonError{"EOF while parsing a value"});
    return std::move(*root_);
  }

 private:
  // Keeps the first message only, and returns false so that a handler can report and stop the
  // parse in one statement.
  bool fail(std::string message) {
    if (!error_) error_ = std::move(message);
    return false;
  }
  // Places a finished value into its parent (or as the root).
  void place(JsonValue value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return;
    }
    JsonValue& parent = stack_.back();
    if (parent.is_array()) {
      parent.items().push_back(std::move(value));
    } else {
      // Members are appended without looking for an equal key. RecordReader::open needs the
      // repeats in order to report duplicate fields.
      parent.members().emplace_back(std::move(pending_key_), std::move(value));
      // A moved-from string has unspecified content, so it is emptied explicitly.
      pending_key_.clear();
    }
  }
  bool add(JsonValue value) {
    place(std::move(value));
    return true;
  }
  bool open(JsonValue container) {
    // Checked before either stack is touched, so stack_ and keys_ keep equal heights.
    if (stack_.size() >= kMaxDepth) return fail("recursion limit exceeded");
    // The key of an object member is kept until the container closes.
    keys_.push_back(std::move(pending_key_));
    // Arrays and the root save an empty key, which keeps one keys_ entry per open container. In
    // {"a":{"b":1}}, "a" is saved here, since "b" will overwrite pending_key_.
    pending_key_.clear();
    stack_.push_back(std::move(container));
    return true;
  }
  bool close() {
    // The container must leave the stack before place() runs, or it would be taken for its own
    // parent. Its saved key must be restored first too: in {"a":{"b":1}} the inner object is then
    // stored under "a".
    JsonValue done = std::move(stack_.back());
    stack_.pop_back();
    pending_key_ = std::move(keys_.back());
    keys_.pop_back();
    place(std::move(done));
    return true;
  }

  std::vector<JsonValue> stack_;
  std::vector<std::string> keys_;
  std::string pending_key_;
  std::optional<JsonValue> root_;
  std::optional<std::string> error_;
};

}  // namespace

JsonResult<JsonValue> parse_json(std::string_view text) {
  TreeBuilder builder;
  // The final true makes the parser demand the end of input after the value. The returned flag is
  // not needed, because a failure is recorded in the builder and finish() reports it.
  nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
  return builder.finish();
}

// --- errors ---

JsonError json_missing_field(std::string_view field) { return {"missing field `" + std::string(field) + "`"}; }
JsonError json_duplicate_field(std::string_view field) { return {"duplicate field `" + std::string(field) + "`"}; }
JsonError json_invalid_type(const JsonValue& found, std::string_view expected) {
  return {"invalid type: " + found.describe() + ", expected " + std::string(expected)};
}
// The found text is inserted as it stands, so callers pass either a describe() result or a ready
// word such as "map".
JsonError json_invalid_value(std::string_view found, std::string_view expected) {
  return {"invalid value: " + std::string(found) + ", expected " + std::string(expected)};
}
JsonError json_invalid_length(size_t len, std::string_view expected) {
  return {"invalid length " + std::to_string(len) + ", expected " + std::string(expected)};
}
// The wording depends on the number of choices: none gives "nothing", one gives `a`, two give `a`
// or `b`, and three or more give "one of" with a comma-separated list.
JsonError json_unknown_variant(std::string_view word, std::span<const std::string_view> expected) {
  std::string out = "unknown variant `" + std::string(word) + "`, expected ";
  if (expected.empty()) return {out + "nothing"};
  if (expected.size() == 1) return {out + "`" + std::string(expected[0]) + "`"};
  if (expected.size() == 2) {
    return {out + "`" + std::string(expected[0]) + "` or `" + std::string(expected[1]) + "`"};
  }
  out += "one of ";
  for (size_t i = 0; i < expected.size(); ++i) {
    if (i) out += ", ";
    out += "`" + std::string(expected[i]) + "`";
  }
  return {out};
}
JsonError json_custom(std::string text) { return {std::move(text)}; }

// --- scalars ---

JsonResult<bool> json_bool(const JsonValue& v) {
  if (v.kind() != JsonValue::Kind::Bool) return std::unexpected(json_invalid_type(v, "a boolean"));
  return v.as_bool();
}

JsonResult<std::string> json_string(const JsonValue& v) {
  if (!v.is_string()) return std::unexpected(json_invalid_type(v, "a string"));
  return v.as_string();
}

// A negative integer is the right type with an impossible value, hence invalid value. A Float is
// an invalid type even when it is whole, such as 5.0.
JsonResult<uint64_t> json_u64(const JsonValue& v) {
  if (v.kind() == JsonValue::Kind::Unsigned) return v.as_unsigned();
  if (v.kind() == JsonValue::Kind::Signed) return std::unexpected(json_invalid_value(v.describe(), "u64"));
  return std::unexpected(json_invalid_type(v, "u64"));
}

JsonResult<uint32_t> json_u32(const JsonValue& v) {
  if (v.kind() == JsonValue::Kind::Unsigned) {
    // Compared at 64 bits before the cast, which would otherwise wrap: 4294967295 passes,
    // 4294967296 fails.
    if (v.as_unsigned() > UINT32_MAX) return std::unexpected(json_invalid_value(v.describe(), "u32"));
    return static_cast<uint32_t>(v.as_unsigned());
  }
  if (v.kind() == JsonValue::Kind::Signed) return std::unexpected(json_invalid_value(v.describe(), "u32"));
  return std::unexpected(json_invalid_type(v, "u32"));
}

JsonResult<int64_t> json_i64(const JsonValue& v) {
  if (v.kind() == JsonValue::Kind::Signed) return v.as_signed();
  if (v.kind() == JsonValue::Kind::Unsigned) {
    // A Signed value fits by construction, so only the upper bound needs a check:
    // 9223372036854775807 passes, one more fails.
    if (v.as_unsigned() > static_cast<uint64_t>(INT64_MAX)) {
      return std::unexpected(json_invalid_value(v.describe(), "i64"));
    }
    return static_cast<int64_t>(v.as_unsigned());
  }
  return std::unexpected(json_invalid_type(v, "i64"));
}

JsonResult<double> json_f64(const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::Float: return v.as_float();
    // Integers are accepted as doubles, but above 2^53 they may round: 9007199254740993 reads as
    // 9007199254740992.
    case JsonValue::Kind::Unsigned: return static_cast<double>(v.as_unsigned());
    case JsonValue::Kind::Signed: return static_cast<double>(v.as_signed());
    default: return std::unexpected(json_invalid_type(v, "f64"));
  }
}

JsonResult<size_t> json_variant(const JsonValue& v, std::span<const std::string_view> words) {
  const std::string* word = nullptr;
  if (v.is_string()) {
    word = &v.as_string();
  } else if (v.is_object()) {
    // Repeated keys count separately, so {"a":null,"a":null} has two members and is refused.
    if (v.members().size() != 1) return std::unexpected(json_invalid_value("map", "map with a single key"));
    const auto& [key, payload] = v.members()[0];
    const bool unit = payload.is_null() || (payload.is_object() && payload.members().empty());
    word = &key;
    for (size_t i = 0; i < words.size(); ++i) {
      if (words[i] == *word) {
        // The payload is judged only after the word is known, so an unknown word is reported as
        // such whatever its payload.
        if (!unit) return std::unexpected(json_invalid_type(payload, "unit variant"));
        return i;
      }
    }
    return std::unexpected(json_unknown_variant(*word, words));
  } else {
    return std::unexpected(json_invalid_type(v, "string or map"));
  }
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == *word) return i;
  }
  return std::unexpected(json_unknown_variant(*word, words));
}

// --- RecordReader ---

JsonResult<RecordReader> RecordReader::open(const JsonValue& value, std::string_view expecting,
                                            std::span<const std::string_view> fields) {
  RecordReader rec;
  rec.expecting_ = std::string(expecting);
  rec.fields_ = fields;
  // One slot per field, in the same order; nullptr means absent. A JSON null still fills its slot
  // with a pointer to a Null value, so the two cases stay distinct.
  rec.values_.assign(fields.size(), nullptr);
  if (value.is_object()) {
    for (const auto& [key, member] : value.members()) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i] != key) continue;
        // Only known fields have a slot to test, so a repeated unknown key passes unnoticed.
        if (rec.values_[i] != nullptr) return std::unexpected(json_duplicate_field(key));
        // The loop binds by reference, so this address lies in the caller's tree. Iterating by
        // value would leave it dangling.
        rec.values_[i] = &member;
        break;
      }
    }
    return rec;
  }
  if (value.is_array()) {
    rec.array_form_ = true;
    rec.array_len_ = value.items().size();
    if (rec.array_len_ > fields.size()) {
      return std::unexpected(json_invalid_length(rec.array_len_, "fewer elements in array"));
    }
    // A short array leaves the trailing slots null; it fails only if required() asks for one of
    // them.
    for (size_t i = 0; i < rec.array_len_; ++i) rec.values_[i] = &value.items()[i];
    return rec;
  }
  return std::unexpected(json_invalid_type(value, expecting));
}

// The index must be below the number of fields given to open(); it is not checked. Array values
// carry no names, so a gap there is reported by length.
JsonResult<const JsonValue*> RecordReader::required(size_t i) const {
  if (values_[i] != nullptr) return values_[i];
  if (array_form_) {
    return std::unexpected(
        json_invalid_length(array_len_, expecting_ + " with " + std::to_string(fields_.size()) + " elements"));
  }
  return std::unexpected(json_missing_field(fields_[i]));
}

}  // namespace sevrik
