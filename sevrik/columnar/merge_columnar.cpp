#include "columnar/merge_columnar.h"

#include "columnar/columnar_serializer.h"

namespace sevrik::columnar {

IoResult<void> merge_columnar(const std::vector<const ColumnarReader*>& readers,
                              const std::vector<std::pair<std::string, ColumnType>>& required_columns,
                              MergeRowOrder merge_row_order, Write& output) {
  ColumnarSerializer serializer(output);
  if (!required_columns.empty()) {
    return std::unexpected(IoError(IoErrorKind::Unsupported, "merging columnar files with columns is not supported"));
  }
  for (const ColumnarReader* reader : readers) {
    auto columns = reader->list_all_columns();
    if (!columns) return std::unexpected(columns.error());
    if (!columns->empty()) {
      return std::unexpected(IoError(IoErrorKind::Unsupported, "merging columnar files with columns is not supported"));
    }
  }
  return serializer.finalize(merge_row_order.num_rows());
}

}  // namespace sevrik::columnar
