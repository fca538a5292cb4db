// merge_columnar: merges the columnar files of the segments being merged into the columnar
// file of the new segment, written through ColumnarSerializer with the merged document
// count in its trailer.
//
// This build merges files without columns only (every file the engine writes today): a
// required column, or a source that holds a column, is refused with an Unsupported I/O
// error before anything is written; merging column bodies comes with the column codecs.
//
// Results: nothing on success, or the first I/O error (of a source's directory or of the
// output).
//
// Thread safety: runs on the merging thread; the readers are only read.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "columnar/column_type.h"
#include "columnar/columnar_reader.h"
#include "columnar/merge_row_order.h"
#include "common/write.h"

namespace sevrik::columnar {

IoResult<void> merge_columnar(const std::vector<const ColumnarReader*>& readers,
                              const std::vector<std::pair<std::string, ColumnType>>& required_columns,
                              MergeRowOrder merge_row_order, Write& output);

}  // namespace sevrik::columnar
