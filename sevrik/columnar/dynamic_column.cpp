/*
 * Opens column bodies as typed columns and offers other views of them. Both open functions read
 * the body anew on each call and pass the file's row count to the column openers; open picks the
 * variant alternative by the stored type, while open_u64_lenient reduces any type to u64. Coercion
 * works on a column already opened and wraps its values in a mapping instead of rewriting them.
 */
#include "columnar/dynamic_column.h"

#include <limits>

namespace sevrik::columnar {

namespace {

// `column` with its values seen through M.
template <typename M, typename T>
Column<typename M::Output> mapped(const Column<T>& column) {
  using View = MonotonicMappingColumn<std::shared_ptr<const ColumnValues<T>>, M>;
  // The view holds a shared pointer to the source values, so they live as long as the coerced
  // column does.
  return Column<typename M::Output>{column.index, std::make_shared<View>(column.values)};
}

}  // namespace

ColumnType DynamicColumn::column_type() const {
  switch (v_.index()) {
    case kBool: return ColumnType::Bool;
    case kI64: return ColumnType::I64;
    case kU64: return ColumnType::U64;
    case kF64: return ColumnType::F64;
    case kIpAddr: return ColumnType::IpAddr;
    case kDateTime: return ColumnType::DateTime;
    case kBytes: return ColumnType::Bytes;
    default: return ColumnType::Str;
  }
}

// The checks look at the column's minimum or maximum alone, so the cost does not grow with the
// number of rows.
std::optional<DynamicColumn> DynamicColumn::coerce_numerical(NumericalType target) const {
  if (const auto* c = as_i64()) {
    switch (target) {
      case NumericalType::I64: return *this;
      case NumericalType::U64:
        // One negative value rules out the whole column: a minimum of -1 gives none, a minimum of
        // 0 a view.
        if (c->values->min_value() < 0) return std::nullopt;
        return make<kU64>(mapped<MapI64ToU64>(*c));
      case NumericalType::F64: return make<kF64>(mapped<MapI64ToF64>(*c));
    }
  } else if (const auto* c = as_u64()) {
    switch (target) {
      case NumericalType::I64:
        // A maximum of 2^63 - 1 still fits, 2^63 gives none.
        if (c->values->max_value() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return make<kI64>(mapped<MapU64ToI64>(*c));
      case NumericalType::U64: return *this;
      case NumericalType::F64: return make<kF64>(mapped<MapU64ToF64>(*c));
    }
  } else if (as_f64() && target == NumericalType::F64) {
    return *this;
  }
  // Reached by F64 columns with an integer target and by the types that are not numerical.
  return std::nullopt;
}

std::optional<Column<Ipv6Addr>> DynamicColumn::into_ip_addr_column() const {
  if (const auto* c = as_ip_addr()) return *c;
  return std::nullopt;
}

IoResult<DynamicColumn> DynamicColumnHandle::open() const {
  auto bytes = body_.read_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  // Passes an opener's error on or moves the opened column into its alternative. Bytes and Str
  // share an opener and a column type, so the index given to make is all that tells them apart.
  auto wrap = [](auto opened, auto make) -> IoResult<DynamicColumn> {
    if (!opened) return std::unexpected(opened.error());
    return make(std::move(*opened));
  };
  using D = DynamicColumn;
  const auto n = std::optional<uint32_t>(num_docs_);
  switch (type_) {
    case ColumnType::I64: return wrap(open_column_u64<int64_t>(*bytes, n), D::make<D::kI64, Column<int64_t>>);
    case ColumnType::U64: return wrap(open_column_u64<uint64_t>(*bytes, n), D::make<D::kU64, Column<uint64_t>>);
    case ColumnType::F64: return wrap(open_column_u64<double>(*bytes, n), D::make<D::kF64, Column<double>>);
    case ColumnType::Bytes: return wrap(open_column_bytes(*bytes, n), D::make<D::kBytes, BytesColumn>);
    case ColumnType::Str: return wrap(open_column_bytes(*bytes, n), D::make<D::kStr, BytesColumn>);
    case ColumnType::Bool: return wrap(open_column_u64<bool>(*bytes, n), D::make<D::kBool, Column<bool>>);
    case ColumnType::IpAddr: return wrap(open_column_u128(*bytes, n), D::make<D::kIpAddr, Column<Ipv6Addr>>);
    case ColumnType::DateTime:
      return wrap(open_column_u64<DateTime>(*bytes, n), D::make<D::kDateTime, Column<DateTime>>);
  }
  // Reached only if type_ holds a value outside the cases above, each of which returns.
  return std::unexpected(IoError(IoErrorKind::InvalidData, "Invalid data"));
}

IoResult<std::optional<Column<uint64_t>>> DynamicColumnHandle::open_u64_lenient() const {
  auto bytes = body_.read_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  const auto n = std::optional<uint32_t>(num_docs_);
  IoResult<Column<uint64_t>> column = [&]() -> IoResult<Column<uint64_t>> {
    switch (type_) {
      case ColumnType::Str:
      case ColumnType::Bytes: {
        auto bytes_column = open_column_bytes(*bytes, n);
        if (!bytes_column) return std::unexpected(bytes_column.error());
        // Only the ordinals leave this scope; the dictionary is not part of the result, so the
        // caller cannot turn them back into terms.
        return std::move(bytes_column->term_ord_column);
      }
      case ColumnType::IpAddr: return open_column_u128_as_compact_u64(*bytes, n);
      // Reading as uint64_t leaves out the mapping back to the declared type, which is how signed,
      // float, bool and date-time columns yield their stored images.
      default: return open_column_u64<uint64_t>(*bytes, n);
    }
  }();
  if (!column) return std::unexpected(column.error());
  return std::optional<Column<uint64_t>>(std::move(*column));
}

}  // namespace sevrik::columnar
