// ColumnarSerializer: writes one columnar file (a segment's `.fast` file). Columns are
// written one at a time as bodies, back to back from offset 0; at the end come the column
// directory and the trailer.
//
//   file      := body* directory dir_len:u64 row_count:u32 version:u32 magic:4
//   directory := a RangeSSTable (sstable/), key = column key, value = [start, end) of the
//                column's body, counted from the first byte of the file
//   key       := name (each 00 byte replaced by 30) 00 type_code:u8      (column_type.h)
//   version   := 01 00 00 00          magic := 02 71 77 42             (format_version.h)
//   body      := u64-backed (I64, U64, F64, Bool, DateTime) | u128-backed (IpAddr)
//              | dictionary-encoded (Str, Bytes); their layouts: column.h (reader) and
//                writer/serialize.cpp (writer)
//   All integers little-endian.
//
// Worked example, one column "a" declared U64 and holding 7 in its only row: the body is
// 00 (Full index) | 00 87 81 80 81 (Bitpacked values: min 7, gcd 1, amplitude 0, 1 row;
// no packed bits at width 0) | 01 00 00 00 (index length); the directory maps the key
// 61 00 01 to the range [0, 10).
//
// Worked example, zero columns and 7 rows: the bytes of an empty RangeSSTable (D bytes),
// then D as u64, then 07 00 00 00, then 01 00 00 00 02 71 77 42.
//
//   ColumnarSerializer s(out);
//   ColumnSerializer col = s.begin_column(name, ColumnType::U64);
//   col.write_all(body); col.finalize();       // one column at a time
//   s.finalize(row_count);                     // directory, trailer, flush
//
// Results: every operation returns nothing on success or the first I/O error of the output
// (or of the directory writer: keys must come in increasing order). After an error the
// file is incomplete and for the caller to discard.
//
// Thread safety: belongs to one thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "columnar/column_type.h"
#include "common/counting_writer.h"
#include "common/write.h"
#include "sstable/value.h"
#include "sstable/writer.h"

namespace sevrik::columnar {

// Fills `key` with the directory key of the column (name, type).
void prepare_key(std::span<const uint8_t> name, ColumnType type, std::vector<uint8_t>& key);

class ColumnSerializer;

class ColumnarSerializer {
 public:
  // `output` must outlive the serializer.
  explicit ColumnarSerializer(Write& output);
  ColumnarSerializer(const ColumnarSerializer&) = delete;
  ColumnarSerializer& operator=(const ColumnarSerializer&) = delete;

  // Starts the body of a column; nothing is written yet. The returned sink borrows this
  // serializer until its finalize.
  ColumnSerializer begin_column(std::span<const uint8_t> name, ColumnType type);
  // Writes the directory and the trailer with `row_count`, then flushes.
  IoResult<void> finalize(uint32_t row_count);

 private:
  friend class ColumnSerializer;

  CountingWriter output_;
  VecWriter directory_bytes_;
  sstable::Writer<sstable::RangeSSTable> directory_writer_;
  std::vector<uint8_t> key_buffer_;
};

// The byte sink of one column body.
class ColumnSerializer final : public Write {
 public:
  IoResult<size_t> write(std::span<const uint8_t> buf) override { return parent_.output_.write(buf); }
  IoResult<void> write_all(std::span<const uint8_t> buf) override { return parent_.output_.write_all(buf); }
  using Write::write_all;
  IoResult<void> flush() override { return parent_.output_.flush(); }

  // Ends the body and enters it in the column directory.
  IoResult<void> finalize();

 private:
  friend class ColumnarSerializer;
  ColumnSerializer(ColumnarSerializer& parent, uint64_t body_start) : parent_(parent), body_start_(body_start) {}

  ColumnarSerializer& parent_;
  uint64_t body_start_;
};

}  // namespace sevrik::columnar
