// FastFieldReaders: the opened `.fast` columnar file of a segment with the index schema: it
// resolves a field name, or a field name followed by '.' and a JSON path, to a column name,
// and hands out the columns stored under it.
//
//   readers.resolve_field("attrs.a.b")         // attrs 01 a 01 b (a fast JSON field)
//   readers.column_opt<Ipv6Addr>("ip")         // the IpAddr column, or none
//   readers.u64_lenient_for_type(std::nullopt, "price")  // first column as u64, and its type
//
// Resolving: no field of that name, a JSON field without a path and a non-JSON field with
// a path give no column (and no error); a field that is not fast fails with
// InvalidArgument "Field \"{name}\" is not configured as fast field". A JSON path is split
// at unescaped dots and encoded as the fast-fields writer names its columns (expand dots as
// the field says). Lookups that fail on the file give the I/O error as an engine error.
//
// Thread safety: immutable after opening; shared freely between threads.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "columnar/columnar_reader.h"
#include "common/error.h"
#include "common/file_slice.h"
#include "common/io_error.h"
#include "schema/schema.h"

namespace sevrik {

namespace fastfield_detail {
// The column type of T and the column of that type in a DynamicColumn.
template <typename T>
struct ColumnOf;
#define SEVRIK_COLUMN_OF(T, TYPE, ACCESSOR)                                                        \
  template <>                                                                                     \
  struct ColumnOf<T> {                                                                            \
    static constexpr columnar::ColumnType kType = columnar::ColumnType::TYPE;                     \
    static const columnar::Column<T>* get(const columnar::DynamicColumn& c) { return c.ACCESSOR(); } \
  };
SEVRIK_COLUMN_OF(uint64_t, U64, as_u64)
SEVRIK_COLUMN_OF(int64_t, I64, as_i64)
SEVRIK_COLUMN_OF(double, F64, as_f64)
SEVRIK_COLUMN_OF(bool, Bool, as_bool)
SEVRIK_COLUMN_OF(DateTime, DateTime, as_date_time)
SEVRIK_COLUMN_OF(Ipv6Addr, IpAddr, as_ip_addr)
#undef SEVRIK_COLUMN_OF
}  // namespace fastfield_detail

class FastFieldReaders {
 public:
  // Opens the file; the columnar reader's I/O error as is.
  static IoResult<FastFieldReaders> open(const FileSlice& fast_file, Schema schema);

  // The column name of `name` (see the file comment), or none.
  Result<std::optional<std::string>> resolve_field(std::string_view name) const;
  // The column of `name` with exactly `type`, unopened, or none.
  Result<std::optional<columnar::DynamicColumnHandle>> dynamic_column_handle(std::string_view name,
                                                                            columnar::ColumnType type) const;
  // The column of `name` of T's column type, opened, or none.
  template <typename T>
  Result<std::optional<columnar::Column<T>>> column_opt(std::string_view name) const {
    using Of = fastfield_detail::ColumnOf<T>;
    auto handle = dynamic_column_handle(name, Of::kType);
    if (!handle) return std::unexpected(handle.error());
    if (!*handle) return std::optional<columnar::Column<T>>();
    auto column = (*handle)->open();
    if (!column) return std::unexpected(SevrikError(column.error()));
    const columnar::Column<T>* typed = Of::get(*column);
    if (!typed) return std::optional<columnar::Column<T>>();
    return std::optional<columnar::Column<T>>(*typed);
  }
  // The first column of `name` (ascending type code) whose type is in `accepted` (any
  // when none), opened as order-preserving u64 values, with its type; or none.
  Result<std::optional<std::pair<columnar::Column<uint64_t>, columnar::ColumnType>>> u64_lenient_for_type(
      std::optional<std::span<const columnar::ColumnType>> accepted, std::string_view name) const;

  // The columns stored under exactly `column_name`, in ascending type code.
  IoResult<std::vector<columnar::DynamicColumnHandle>> dynamic_column_handles(std::string_view column_name) const;
  const columnar::ColumnarReader& columnar() const { return *reader_; }
  uint32_t num_rows() const { return reader_->row_count(); }

 private:
  FastFieldReaders(std::shared_ptr<const columnar::ColumnarReader> reader, Schema schema)
      : reader_(std::move(reader)), schema_(std::move(schema)) {}

  std::shared_ptr<const columnar::ColumnarReader> reader_;
  Schema schema_;
};

}  // namespace sevrik
