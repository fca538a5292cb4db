#include "fastfield/fast_field_readers.h"

namespace sevrik {

IoResult<FastFieldReaders> FastFieldReaders::open(const FileSlice& fast_file, Schema schema) {
  auto reader = columnar::ColumnarReader::open_inner(fast_file);
  if (!reader) return std::unexpected(reader.error());
  return FastFieldReaders(std::make_shared<const columnar::ColumnarReader>(std::move(*reader)), std::move(schema));
}

IoResult<std::vector<columnar::DynamicColumnHandle>> FastFieldReaders::dynamic_column_handles(
    std::string_view column_name) const {
  return reader_->read_columns(column_name);
}

}  // namespace sevrik
