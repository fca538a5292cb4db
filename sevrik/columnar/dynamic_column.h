// DynamicColumn: an opened column of any type, and DynamicColumnHandle, a column of a
// columnar file that is known by its type but not yet opened.
//
//   auto handles = reader.read_columns("price");
//   auto column = handles->front().open();           // DynamicColumn, variant of the type
//   auto as_u64 = handles->front().open_u64_lenient(); // any type as order-preserving u64
//   column->coerce_numerical(NumericalType::F64);    // an integer column seen as f64
//
// open_u64_lenient reads numbers, bools and date-times as their stored u64 images (i64 -1
// reads as 2^63 - 1, false as 0), Str and Bytes columns as their term ordinals and IpAddr
// columns as their compact-space codes: every view keeps the order of the values.
//
// coerce_numerical(target):        I64               U64                  F64
//   I64 column                     itself            if min >= 0          as f64
//   U64 column                     if max <= 2^63-1  itself               as f64
//   F64 column                     none              none                 itself
//   any other                      none              none                 none
// The coerced column shares the index and maps every value as it is read.
//
// Errors of open / open_u64_lenient: those of the column openers (column.h) and of reading
// the body bytes.
//
// Thread safety: handles and columns are immutable and shared freely between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "columnar/column.h"
#include "columnar/column_type.h"
#include "common/file_slice.h"

namespace sevrik::columnar {

class DynamicColumn {
 public:
  // The alternatives in their fixed order; Bytes and Str hold the same structure.
  using Variant = std::variant<Column<bool>, Column<int64_t>, Column<uint64_t>, Column<double>, Column<Ipv6Addr>,
                               Column<DateTime>, BytesColumn, BytesColumn>;
  enum Alternative : size_t { kBool = 0, kI64, kU64, kF64, kIpAddr, kDateTime, kBytes, kStr };

  template <size_t I, typename C>
  static DynamicColumn make(C column) {
    return DynamicColumn(Variant(std::in_place_index<I>, std::move(column)));
  }

  ColumnType column_type() const;
  const Variant& variant() const { return v_; }

  const Column<bool>* as_bool() const { return get<kBool>(); }
  const Column<int64_t>* as_i64() const { return get<kI64>(); }
  const Column<uint64_t>* as_u64() const { return get<kU64>(); }
  const Column<double>* as_f64() const { return get<kF64>(); }
  const Column<Ipv6Addr>* as_ip_addr() const { return get<kIpAddr>(); }
  const Column<DateTime>* as_date_time() const { return get<kDateTime>(); }
  const BytesColumn* as_bytes() const { return get<kBytes>(); }
  const BytesColumn* as_str() const { return get<kStr>(); }

  // The column seen as `target` (table above), or none.
  std::optional<DynamicColumn> coerce_numerical(NumericalType target) const;
  // The IpAddr column, or none for every other type.
  std::optional<Column<Ipv6Addr>> into_ip_addr_column() const;

 private:
  explicit DynamicColumn(Variant v) : v_(std::move(v)) {}
  template <size_t I>
  const std::variant_alternative_t<I, Variant>* get() const {
    return v_.index() == I ? &std::get<I>(v_) : nullptr;
  }
  Variant v_;
};

// An unopened column: its body bytes, its type and the row count of its file. Copies
// share the bytes.
class DynamicColumnHandle {
 public:
  DynamicColumnHandle(FileSlice body, ColumnType type, uint32_t num_docs)
      : body_(std::move(body)), type_(type), num_docs_(num_docs) {}
  ColumnType column_type() const { return type_; }
  const FileSlice& file_slice() const { return body_; }
  uint32_t num_docs() const { return num_docs_; }

  // Reads the body and opens it as the variant of the handle's type.
  IoResult<DynamicColumn> open() const;
  // Opens any column as a column of u64 that keeps the order of its values; the optional
  // is never empty.
  IoResult<std::optional<Column<uint64_t>>> open_u64_lenient() const;

 private:
  FileSlice body_;
  ColumnType type_;
  uint32_t num_docs_;
};

}  // namespace sevrik::columnar
