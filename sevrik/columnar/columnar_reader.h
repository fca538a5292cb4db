// ColumnarReader: an opened columnar file (layout in columnar_serializer.h). Opening reads
// only the 20-byte trailer and opens the column directory; a column body is read only when
// its handle is opened.
//
//   auto reader = ColumnarReader::open_inner(slice);
//   reader->row_count();                 // rows of every column (the segment's documents)
//   reader->read_columns(name);          // the handles stored under exactly this name
//   reader->list_all_columns();          // every (name, handle) in key order
//
// Errors (I/O errors, kind InvalidData unless said otherwise): "Invalid data" for a
// trailer whose version or magic differs; a file shorter than its trailer or a directory
// length past the bytes in front of the trailer; the directory table's own errors
// unchanged; "Empty column name." for an empty key; "Unknown column code `{}`" for a type
// code above 7; a body range that is reversed or reaches past the bodies; a key of one
// byte (no name separator) in list_all_columns. Opening a handle is dynamic_column.h.
//
// Thread safety: immutable after opening; shared freely between threads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "columnar/column_type.h"
#include "columnar/dynamic_column.h"
#include "columnar/invalid_data.h"
#include "common/file_slice.h"
#include "common/io_error.h"
#include "sstable/dictionary.h"
#include "sstable/value.h"

namespace sevrik::columnar {

class ColumnarReader {
 public:
  using Directory = sstable::Dictionary<sstable::RangeSSTable>;

  static IoResult<ColumnarReader> open_inner(const FileSlice& file);

  uint32_t row_count() const { return row_count_; }

  // The directory stream over the keys of exactly `name`, in ascending type code.
  sstable::StreamerBuilder<sstable::RangeSSTable> stream_for_column_range(std::span<const uint8_t> name) const;
  // Every column stored under exactly `name`, in ascending type code. A name holding a 00
  // byte finds nothing (no stored name holds one).
  IoResult<std::vector<DynamicColumnHandle>> read_columns(std::span<const uint8_t> name) const;
  IoResult<std::vector<DynamicColumnHandle>> read_columns(std::string_view name) const;
  // Every (name, handle) of the directory, in key order; names decoded as UTF-8 with
  // invalid sequences replaced by U+FFFD.
  IoResult<std::vector<std::pair<std::string, DynamicColumnHandle>>> list_all_columns() const;

  // Turns the entries of `stream` into handles over `bodies`, for a file of `num_docs` rows.
  static IoResult<std::vector<DynamicColumnHandle>> read_all_columns_in_stream(
      sstable::Streamer<sstable::RangeSSTable> stream, const FileSlice& bodies, uint32_t num_docs);

 private:
  ColumnarReader(Directory directory, FileSlice bodies, uint32_t row_count)
      : directory_(std::move(directory)), bodies_(std::move(bodies)), row_count_(row_count) {}

  Directory directory_;
  FileSlice bodies_;  // from the file's first byte up to the directory
  uint32_t row_count_;
};

}  // namespace sevrik::columnar
