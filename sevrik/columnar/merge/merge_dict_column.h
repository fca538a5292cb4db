// merge_bytes_or_str_column: merges the dictionary-encoded columns (Str, Bytes) that one
// column has in the segments being merged, and writes the merged column body:
//
//   body := dictionary(VoidSSTable of the merged terms) column_index ordinals(u64 codec)
//           index_len:u32 dict_len:u32
//
// The source dictionaries are merged term by term (term_merger.h); a term held by several
// sources is written once and every old ordinal is mapped to its new one, so the new
// ordinals are dense and follow the byte order of the terms. With a shuffled order, a term
// that only deleted documents of segments with deletions use is dropped (a segment without
// an alive bitset keeps every term of its dictionary). The ordinals are then rewritten in
// the merged document order, streamed from the sources.
//
// Example (stacked): segment 0 {a, c}, segment 1 {b, c} -> dictionary a b c; segment 0
// maps 0->0 1->2, segment 1 maps 0->1 1->2.
//
// Errors: a source dictionary that cannot be streamed, and the errors of the dictionary
// writer, the index and value serializers and the output, unchanged; InvalidData for a
// source ordinal at or past its dictionary's terms (a damaged file). After an error the
// bytes written stay in the output, for the caller to discard.
//
// Thread safety: runs on the merging thread; the sources and the order are only read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "columnar/column.h"
#include "columnar/column_index/merge.h"
#include "columnar/merge_row_order.h"
#include "common/write.h"

namespace sevrik::columnar {

// For every source segment, its old term ordinal -> new term ordinal (entries of dropped
// terms stay 0 and are never read).
class TermOrdinalMapping {
 public:
  void add_segment(uint64_t num_terms) { per_segment_.emplace_back(num_terms, 0); }
  // Indexes out of range stop the process (the callers check ordinals first).
  void register_from_to(uint32_t segment_ord, uint64_t from, uint64_t to);
  std::span<const uint64_t> get_segment(uint32_t segment_ord) const;

 private:
  std::vector<std::vector<uint64_t>> per_segment_;
};

// `columns` has one entry per source segment (absent: no such column, or set aside).
IoResult<void> merge_bytes_or_str_column(const MergedColumnIndex& merged_index,
                                         std::span<const std::optional<BytesColumn>> columns,
                                         const MergeRowOrder& order, Write& output);

}  // namespace sevrik::columnar
