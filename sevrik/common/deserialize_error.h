// DeserializeError: the error of the binary document decoder, and ValueType, the value
// type announced by a type code of that codec.
//
// Display texts:
//   UnsupportedType  "Unsupported Type: Facet cannot be deserialized from the given visitor"
//   TypeMismatch     "Type Mismatch: Expected U64 but found String"
//   CorruptedValue   "The value could not be read: <I/O error display text>"
//   Custom           the text itself
//
// Thread safety: immutable values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/io_error.h"

namespace sevrik {

enum class ValueType : uint8_t {
  Null,
  String,
  U64,
  I64,
  F64,
  DateTime,
  Facet,
  Bytes,
  IpAddr,
  Bool,
  PreTokStr,
  Array,
  Object,
  JSONObject,
};

// "Null", "String", ..., "JSONObject".
std::string_view value_type_name(ValueType type);

class DeserializeError {
 public:
  enum class Kind : uint8_t { UnsupportedType, TypeMismatch, CorruptedValue, Custom };

  static DeserializeError unsupported_type(ValueType type);
  static DeserializeError type_mismatch(ValueType expected, ValueType actual);
  static DeserializeError corrupted_value(IoError io_error);
  static DeserializeError custom(std::string text);
  // Every I/O error met while decoding becomes CorruptedValue.
  DeserializeError(IoError io_error) : DeserializeError(corrupted_value(std::move(io_error))) {}  // NOLINT

  Kind kind() const { return kind_; }
  ValueType expected() const { return expected_; }  // UnsupportedType: the type; TypeMismatch: expected
  ValueType actual() const { return actual_; }
  const std::optional<IoError>& io() const { return io_error_; }
  const std::string& text() const { return text_; }

  std::string to_string() const;
  std::string debug() const;

 private:
  DeserializeError() = default;
  Kind kind_ = Kind::Custom;
  ValueType expected_ = ValueType::Null;
  ValueType actual_ = ValueType::Null;
  std::optional<IoError> io_error_;
  std::string text_;
};

}  // namespace sevrik
