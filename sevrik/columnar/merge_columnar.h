// merge_columnar: merges the columnar files of the segments being merged into the columnar
// file of the new segment (layout in columnar_serializer.h), in the merge row order
// (merge_row_order.h), with the merged document count in its trailer.
//
// The columns of all sources are grouped by (name, category): numerical (I64, U64, F64),
// Bytes, Str, Bool, IpAddr, DateTime. Groups are written one at a time in order of name,
// then category, so at most one column per category and name comes out, and only one
// group's source columns are open at a time. For each group:
//   - a source column that would bring no document is set aside: one without values, or,
//     in a shuffled merge, one none of whose alive documents holds a value; a group left
//     without columns and not required is dropped. A required column is always written.
//   - the merged type: the required one; else the one type of the columns; else, for
//     numerical columns of several types, I64 when every value fits i64 (u64 values
//     below 2^63 - 1), else U64 when none is negative, else F64. Columns are coerced to it.
//   - the column index is merged (column_index/merge.h), the values streamed
//     (merge/merged_column_values.h), dictionaries merged (merge/merge_dict_column.h).
//
// Examples: I64 -5..10 with U64 0..2^63 -> F64; I64 0..10 with U64 3..7 -> I64; I64 1..5
// with U64 up to 2^64 - 1 -> U64. A name held as Str in one source and U64 in another gives
// two columns, the U64 one first.
//
// Errors (nothing is written before the first group; after a later error the output is
// incomplete, for the caller to discard):
//   InvalidInput "Required column conflicts with another required column of the same type
//     category." for two required types of one name and category;
//   InvalidInput for a required column name holding a 0 byte, and for a merge row order
//     that does not fit the readers (segment count, addresses past a segment);
//   InvalidData for an alive bitset that does not cover its segment, and for a source
//     holding two numerical columns of one name (a well-formed file never does: the merge
//     refuses rather than drop one of them);
//   InvalidInput "Cannot coerce column of type `{from}` to `{to}`" for a column whose
//     values do not fit the merged type (a required U64 for negative I64 values, say);
//   the errors of the sources' directories and column bodies, of the serializers and of
//     the output, unchanged.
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
