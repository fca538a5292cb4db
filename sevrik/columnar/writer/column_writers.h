// The recording state of one column of the columnar writer. These records are stored by
// value in the writer's hash maps (so they are trivially copyable); a column's values live
// in its operation list in the writer's shared arena (column_operation.h).
//
//   ColumnWriter            seen cardinality, last row with a value, operation list
//   NumericalColumnWriter   + the numerical types every value so far fits (or the forced one)
//   StrOrBytesColumnWriter  + the index of its dictionary, whether a row's values are sorted
//
// Thread safety: none; records belong to their writer's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "columnar/cardinality.h"
#include "columnar/column_type.h"
#include "columnar/writer/column_operation.h"
#include "common/error.h"
#include "common/io_error.h"
#include "stacker/expull.h"
#include "stacker/memory_arena.h"

namespace sevrik::columnar {

struct ColumnWriter {
  Cardinality seen_cardinality = Cardinality::Full;
  bool has_last_row = false;
  uint32_t last_row = 0;  // the last row that received a value, when has_last_row
  ExpUnrolledLinkedList operations;

  // Appends `value` at `row` (rows come in non-decreasing order). Fails with the arena's
  // error when it is full.
  template <typename V>
  IoResult<void> record(uint32_t row, const V& value, MemoryArena& arena);

  // Copies the operation list into `buffer` and returns a decoder over it. With a
  // `row_mapping` (entry r: the new row of old row r) the operations are regrouped by new
  // row, increasing, each row's values in recording order; a recorded row past the end of
  // the mapping stops the process.
  template <typename V>
  ColumnOperationIter<V> operation_iterator(const MemoryArena& arena, std::optional<std::span<const uint32_t>> row_mapping,
                                            std::vector<uint8_t>& buffer) const;
};

// Which numerical types can hold every value recorded so far, or the type declared for the
// column.
struct CompatibleNumericalTypes {
  bool forced = false;
  bool fits_i64 = true;
  bool fits_u64 = true;
  NumericalType forced_type = NumericalType::I64;

  bool is_type_accepted(NumericalType t) const;
  // Narrows the undecided flags by `v`; a forced type is not changed here.
  void accept_value(const NumericalValue& v);
  // Forced: its type; otherwise I64 when every value fits, else U64, else F64.
  NumericalType to_numerical_type() const;
};

struct NumericalColumnWriter {
  ColumnWriter column_writer;
  CompatibleNumericalTypes compatible_numerical_types;

  // Refused (InvalidInput "Input type forbidden. This column has been forced to type {T},
  // received {V}") before anything changes when the column is forced to another type.
  IoResult<void> record_numerical_value(uint32_t row, const NumericalValue& value, MemoryArena& arena);
};

struct StrOrBytesColumnWriter {
  ColumnWriter column_writer;
  uint32_t dictionary_index = 0;
  bool sort_values_within_row = false;
};

extern template IoResult<void> ColumnWriter::record(uint32_t, const NumericalValue&, MemoryArena&);
extern template IoResult<void> ColumnWriter::record(uint32_t, const bool&, MemoryArena&);
extern template IoResult<void> ColumnWriter::record(uint32_t, const Ipv6Addr&, MemoryArena&);
extern template IoResult<void> ColumnWriter::record(uint32_t, const uint32_t&, MemoryArena&);
extern template ColumnOperationIter<NumericalValue> ColumnWriter::operation_iterator(
    const MemoryArena&, std::optional<std::span<const uint32_t>>, std::vector<uint8_t>&) const;
extern template ColumnOperationIter<bool> ColumnWriter::operation_iterator(
    const MemoryArena&, std::optional<std::span<const uint32_t>>, std::vector<uint8_t>&) const;
extern template ColumnOperationIter<Ipv6Addr> ColumnWriter::operation_iterator(
    const MemoryArena&, std::optional<std::span<const uint32_t>>, std::vector<uint8_t>&) const;
extern template ColumnOperationIter<uint32_t> ColumnWriter::operation_iterator(
    const MemoryArena&, std::optional<std::span<const uint32_t>>, std::vector<uint8_t>&) const;

// The writer's arena failures as I/O errors (OutOfMemory, the error's text).
IoError arena_error(const SevrikError& e);

}  // namespace sevrik::columnar
