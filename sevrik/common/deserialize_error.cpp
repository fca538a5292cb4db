/*
 * Builds decoder errors as tagged values and renders them as display or debug text. Each factory
 * sets the kind and the fields belonging to it, and both renderers switch on that kind to choose
 * what to read. A new kind therefore needs a factory and a case in both switches.
 */
#include "common/deserialize_error.h"

#include "common/debug_format.h"

namespace sevrik {

std::string_view value_type_name(ValueType type) {
  switch (type) {
    case ValueType::Null: return "Null";
    case ValueType::String: return "String";
    case ValueType::U64: return "U64";
    case ValueType::I64: return "I64";
    case ValueType::F64: return "F64";
    case ValueType::DateTime: return "DateTime";
    case ValueType::Facet: return "Facet";
    case ValueType::Bytes: return "Bytes";
    case ValueType::IpAddr: return "IpAddr";
    case ValueType::Bool: return "Bool";
    case ValueType::PreTokStr: return "PreTokStr";
    case ValueType::Array: return "Array";
    case ValueType::Object: return "Object";
    case ValueType::JSONObject: return "JSONObject";
  }
  // Reached only by a value outside the enumerators.
  return "Null";
}

// The type goes into expected_, the field both renderers read for this kind; actual_ keeps its
// default Null and means nothing here.
DeserializeError DeserializeError::unsupported_type(ValueType type) {
  DeserializeError e;
  e.kind_ = Kind::UnsupportedType;
  e.expected_ = type;
  return e;
}

DeserializeError DeserializeError::type_mismatch(ValueType expected, ValueType actual) {
  DeserializeError e;
  e.kind_ = Kind::TypeMismatch;
  e.expected_ = expected;
  e.actual_ = actual;
  return e;
}

// The renderers dereference io_error_ unchecked for CorruptedValue, so this kind must not be set
// without an I/O error.
DeserializeError DeserializeError::corrupted_value(IoError io_error) {
  DeserializeError e;
  e.kind_ = Kind::CorruptedValue;
  e.io_error_ = std::move(io_error);
  return e;
}

DeserializeError DeserializeError::custom(std::string text) {
  DeserializeError e;
  e.kind_ = Kind::Custom;
  e.text_ = std::move(text);
  return e;
}

std::string DeserializeError::to_string() const {
  switch (kind_) {
    case Kind::UnsupportedType:
      return "Unsupported Type: " + std::string(value_type_name(expected_)) +
             " cannot be deserialized from the given visitor";
    case Kind::TypeMismatch:
      return "Type Mismatch: Expected " + std::string(value_type_name(expected_)) + " but found " +
             std::string(value_type_name(actual_));
    case Kind::CorruptedValue: return "The value could not be read: " + io_error_->to_string();
    // Shown verbatim, without prefix or quotes, whereas debug() quotes and escapes the same text.
    case Kind::Custom: return text_;
  }
  return {};
}

std::string DeserializeError::debug() const {
  switch (kind_) {
    case Kind::UnsupportedType: return "UnsupportedType(" + std::string(value_type_name(expected_)) + ")";
    case Kind::TypeMismatch:
      return "TypeMismatch { expected: " + std::string(value_type_name(expected_)) +
             ", actual: " + std::string(value_type_name(actual_)) + " }";
    case Kind::CorruptedValue: return "CorruptedValue(" + io_error_->debug() + ")";
    case Kind::Custom: return "Custom(" + debug_quote(text_) + ")";
  }
  return {};
}

}  // namespace sevrik
