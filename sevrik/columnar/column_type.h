// ColumnType: the type of a column in a columnar file, identified on disk by a one-byte
// code (the last byte of the column's directory key), and the grouping category the merge
// uses. Codes 0 to 2 are the numerical types, shared with NumericalType.
//
//   code  type      category
//   0     I64       Numerical
//   1     U64       Numerical
//   2     F64       Numerical
//   3     Bytes     Bytes
//   4     Str       Str
//   5     Bool      Bool
//   6     IpAddr    IpAddr
//   7     DateTime  DateTime
//
// Thread safety: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sevrik::columnar {

enum class ColumnType : uint8_t { I64 = 0, U64 = 1, F64 = 2, Bytes = 3, Str = 4, Bool = 5, IpAddr = 6, DateTime = 7 };

enum class NumericalType : uint8_t { I64 = 0, U64 = 1, F64 = 2 };

// The categories in merge order; only Numerical holds several column types.
enum class ColumnTypeCategory : uint8_t { Numerical, Bytes, Str, Bool, IpAddr, DateTime };

inline uint8_t to_code(ColumnType t) { return static_cast<uint8_t>(t); }

// The type of `code`, or none for a code above 7.
inline std::optional<ColumnType> column_type_from_code(uint8_t code) {
  if (code > 7) return std::nullopt;
  return static_cast<ColumnType>(code);
}

inline ColumnTypeCategory category_of(ColumnType t) {
  switch (t) {
    case ColumnType::I64:
    case ColumnType::U64:
    case ColumnType::F64: return ColumnTypeCategory::Numerical;
    case ColumnType::Bytes: return ColumnTypeCategory::Bytes;
    case ColumnType::Str: return ColumnTypeCategory::Str;
    case ColumnType::Bool: return ColumnTypeCategory::Bool;
    case ColumnType::IpAddr: return ColumnTypeCategory::IpAddr;
    case ColumnType::DateTime: return ColumnTypeCategory::DateTime;
  }
  return ColumnTypeCategory::Numerical;
}

// The type's printed name ("I64", "Str", ...).
std::string_view column_type_name(ColumnType t);

}  // namespace sevrik::columnar
