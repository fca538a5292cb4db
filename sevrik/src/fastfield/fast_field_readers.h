// FastFieldReaders: the opened `.fast` columnar file of a segment, with the index schema,
// and the lookup of a field's columns. With the schemas of this system the file holds no
// column, so every lookup finds none.
//
// Thread safety: immutable after opening; shared freely between threads.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "columnar/columnar_reader.h"
#include "common/file_slice.h"
#include "common/io_error.h"
#include "schema/schema.h"

namespace sevrik {

class FastFieldReaders {
 public:
  // Opens the file; the columnar reader's I/O error as is.
  static IoResult<FastFieldReaders> open(const FileSlice& fast_file, Schema schema);

  // The columns stored under `column_name`, in ascending type code.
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
