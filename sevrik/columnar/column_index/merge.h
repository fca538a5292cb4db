// merge_column_index: the column index of a merged column, built from the indexes one
// column has in the segments being merged and the merge row order (merge_row_order.h).
//
// The merged cardinality is the largest of the sources'. An Empty source (a segment without
// the column) counts as Optional when it has documents and as Full when it has none. With a
// shuffled order the surviving documents decide: a segment whose alive documents all hold
// exactly one value counts as Full, one whose alive documents hold at most one as Optional,
// and a segment without an alive document as Full; the walk over a segment stops as soon as
// it reaches the segment's own cardinality, and the walk over segments at the first
// Multivalued one. Without deletions the cardinality is never lowered.
//
// The document lists of the result are lazy views over the source indexes: nothing is
// copied, and every pass of a view recomputes its sequence. Examples (stacked):
//   Full over 3 docs + Empty over 2 docs          -> Optional(5), docs 0 1 2
//   Multivalued 0 2 2 5 + Full over 2 docs        -> Multivalued, offsets 0 2 2 5 6 7
//   Optional over 4 docs {1, 3} + Multivalued 0 3 -> Multivalued, offsets 0 0 1 1 2 5
//
// Preconditions (kept by merge_columnar, which checks the merge row order first): one source
// index per segment of the order, in its order; every address of a shuffled order names a
// document of its segment; every alive bitset covers its segment's documents.
//
// Thread safety: runs on the merging thread. The result borrows the source indexes and the
// merge row order, which must outlive it.
#pragma once

#include <memory>
#include <span>

#include "columnar/cardinality.h"
#include "columnar/column_index/column_index.h"
#include "columnar/column_index/serialize.h"
#include "columnar/merge_row_order.h"

namespace sevrik::columnar {

// A merged column index ready to be written by serialize_column_index. Movable; the
// serializable form points into the object.
class MergedColumnIndex {
 public:
  MergedColumnIndex(Cardinality cardinality, uint32_t num_docs, std::unique_ptr<Iterable<uint32_t>> view);
  MergedColumnIndex(MergedColumnIndex&&) noexcept = default;
  MergedColumnIndex& operator=(MergedColumnIndex&&) noexcept = default;

  Cardinality cardinality() const { return cardinality_; }
  // The merged doc ids with a value (Optional) or the start offsets (Multivalued); none
  // for Full.
  const Iterable<uint32_t>* view() const { return view_.get(); }
  SerializableColumnIndex serializable() const;

 private:
  Cardinality cardinality_;
  uint32_t num_docs_;
  std::unique_ptr<Iterable<uint32_t>> view_;
};

// The cardinality of the merged column (see the file comment).
Cardinality merged_cardinality(std::span<const ColumnIndex> indexes, const MergeRowOrder& order);

// The merged index; never fails.
MergedColumnIndex merge_column_index(std::span<const ColumnIndex> indexes, const MergeRowOrder& order);

}  // namespace sevrik::columnar
