/*
 * Turns a column type into its printed name; the switch has no default, so a value outside the
 * eight enumerators ends at "?".
 */
#include "columnar/column_type.h"

namespace sevrik::columnar {

std::string_view column_type_name(ColumnType t) {
  switch (t) {
    case ColumnType::I64: return "I64";
    case ColumnType::U64: return "U64";
    case ColumnType::F64: return "F64";
    case ColumnType::Bytes: return "Bytes";
    case ColumnType::Str: return "Str";
    case ColumnType::Bool: return "Bool";
    case ColumnType::IpAddr: return "IpAddr";
    case ColumnType::DateTime: return "DateTime";
  }
  return "?";
}

}  // namespace sevrik::columnar
