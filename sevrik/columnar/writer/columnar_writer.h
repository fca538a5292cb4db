// ColumnarWriter: collects the typed column values of one segment while its documents are
// indexed and writes them, once, as the segment's columnar file (columnar_serializer.h
// documents the bytes; serialize.cpp writes them).
//
// A column is a name plus a kind; one name under two kinds is two columns. The numerical
// types share one column per name whose type is settled when it is written: I64 while
// every value fits i64 (u64 values strictly below 2^63 - 1), else U64 while no value is
// negative, else F64; a declared type (record_column_type) is kept and other types are
// refused. Date-times are their i64 nanoseconds; Str and Bytes values are dictionary
// encoded by first appearance (dictionary_builder.h).
//
//   ColumnarWriter w;
//   w.record_column_type("tags", ColumnType::Str, /*sort_values_within_row=*/true);
//   w.record_number(0, "price", NumericalValue::u64(7));
//   w.record_str(0, "tags", "b");   // rows in non-decreasing order
//   w.serialize(num_rows, std::nullopt, out);
//
// Refusals (InvalidInput, the writer left unchanged): a column name holding a 0 byte, for
// every operation ("key may not contain the 0 byte": the byte separates the name from the
// type in the file's keys); a name or a Str/Bytes value longer than 65,535 bytes; the
// sort flag on another type ("sort_values_within_row is only allowed for Bytes and Str
// columns"); forcing a numerical type that earlier values exclude ("assertion failed:
// self.compatible_numerical_types.is_type_accepted(numerical_type)"); a value of another
// numerical type than the forced one ("Input type forbidden. This column has been forced
// to type U64, received I64(1)"). A full arena fails with OutOfMemory.
//
// Thread safety: none; a writer belongs to the indexing thread of its segment.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "columnar/column_type.h"
#include "columnar/writer/column_operation.h"
#include "columnar/writer/column_writers.h"
#include "columnar/writer/dictionary_builder.h"
#include "common/date_time.h"
#include "common/io_error.h"
#include "common/ip_addr.h"
#include "common/write.h"
#include "stacker/arena_hashmap.h"
#include "stacker/memory_arena.h"

namespace sevrik::columnar {

// Buffers reused from column to column while the file is written.
struct ScratchBuffers {
  std::vector<uint32_t> rows;           // the rows of an Optional column
  std::vector<uint32_t> start_offsets;  // of a Multivalued column
  std::vector<uint64_t> u64_values;
  std::vector<Ipv6Addr> ip_values;
};

// Writes the body of an I64, U64, F64 or DateTime column (DateTime with type I64): the
// index of `cardinality` over `num_rows`, the values converted to `type`, the index length.
IoResult<void> serialize_numerical_column(Cardinality cardinality, uint32_t num_rows, NumericalType type,
                                          ColumnOperationIter<NumericalValue> ops, ScratchBuffers& scratch,
                                          Write& sink);

class ColumnarWriter {
 public:
  using Bytes = std::span<const uint8_t>;

  ColumnarWriter() = default;
  ColumnarWriter(const ColumnarWriter&) = delete;
  ColumnarWriter& operator=(const ColumnarWriter&) = delete;
  ColumnarWriter(ColumnarWriter&&) = default;
  ColumnarWriter& operator=(ColumnarWriter&&) = default;

  // Declares a column, which is written even if it never receives a value. For Str and
  // Bytes the last declaration's sort flag wins; a numerical type becomes forced.
  IoResult<void> record_column_type(std::string_view column_name, ColumnType column_type, bool sort_values_within_row);

  IoResult<void> record_number(uint32_t row, std::string_view column_name, NumericalValue value);
  IoResult<void> record_bool(uint32_t row, std::string_view column_name, bool value);
  IoResult<void> record_ip_addr(uint32_t row, std::string_view column_name, const Ipv6Addr& value);
  IoResult<void> record_datetime(uint32_t row, std::string_view column_name, DateTime value);
  IoResult<void> record_str(uint32_t row, std::string_view column_name, std::string_view value);
  IoResult<void> record_bytes(uint32_t row, std::string_view column_name, Bytes value);

  // Bytes held: 1 MiB per page of the seven arenas plus 8 per table slot of the six column
  // maps and of every dictionary.
  uint64_t mem_usage() const;

  // The new row order when the segment is sorted by the numerical or date-time column
  // `column_name`: entry i is the old row that becomes row i. Rows compare by their first
  // value in the column's own type (F64 in IEEE total order); rows without a value count
  // as zero; ties keep increasing row order in both directions. Empty when no such column.
  std::vector<uint32_t> sort_order(std::string_view column_name, uint32_t num_rows, bool descending) const;

  // Writes the columnar file of `num_rows` rows. With `row_mapping` (entry r: the new row
  // of old row r, covering every recorded row) rows are renumbered. Every recorded row
  // must be below num_rows (a row beyond is refused with InvalidInput). Fails with the
  // first error of the output; the file is then incomplete.
  IoResult<void> serialize(uint32_t num_rows, std::optional<std::span<const uint32_t>> row_mapping, Write& output);

  // Read access for tests and for the serializer.
  const ArenaHashMap& numerical_columns() const { return numerical_columns_; }
  const ArenaHashMap& text_columns() const { return text_columns_; }
  const ArenaHashMap& bytes_columns() const { return bytes_columns_; }
  const ArenaHashMap& bool_columns() const { return bool_columns_; }
  const ArenaHashMap& ip_columns() const { return ip_columns_; }
  const ArenaHashMap& datetime_columns() const { return datetime_columns_; }
  const MemoryArena& shared_arena() const { return shared_arena_; }
  const std::vector<DictionaryBuilder>& dictionaries() const { return dictionaries_; }

 private:
  IoResult<void> record_str_or_bytes(ArenaHashMap& map, uint32_t row, std::string_view column_name, Bytes value);

  ArenaHashMap numerical_columns_;  // name -> NumericalColumnWriter
  ArenaHashMap datetime_columns_;   // name -> ColumnWriter of NumericalValue::i64 nanoseconds
  ArenaHashMap bool_columns_;       // name -> ColumnWriter
  ArenaHashMap ip_columns_;         // name -> ColumnWriter
  ArenaHashMap bytes_columns_;      // name -> StrOrBytesColumnWriter
  ArenaHashMap text_columns_;       // name -> StrOrBytesColumnWriter
  MemoryArena shared_arena_;        // every operation list and dictionary entry
  std::vector<DictionaryBuilder> dictionaries_;
  ScratchBuffers scratch_;
};

}  // namespace sevrik::columnar
