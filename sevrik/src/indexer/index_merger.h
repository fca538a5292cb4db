// IndexMerger: turns several segments of one index into one new segment.
//
// Opening reads every input segment that still has an alive document and decides where
// each surviving document goes (the SegmentDocIdMapping). In an index sorted by a fast
// field, the readers are put in order of their smallest sort value (stable; largest first
// for a descending sort); when their value ranges do not overlap the segments are simply
// stacked, otherwise the alive documents of all readers are merged by value, each reader's
// own order kept. A document without a sort value counts as 0.
//
// `write` then writes every file of the new segment through a SegmentSerializer opened in
// merge mode: field norms remapped, postings merged term by term (postings_merge.h), the
// document store stacked block by block where it can be and re-added document by document
// where it cannot, and the columnar fast fields (columnar/merge_columnar.h). Deleted
// documents are dropped; terms left without a document disappear.
//
//   auto merger = IndexMerger::open(schema, settings, segments);
//   auto serializer = SegmentSerializer::for_segment(new_segment, /*is_in_merge=*/true);
//   auto num_docs = merger->write(std::move(*serializer));   // then with_max_doc(num_docs)
//
// Failures are returned as they happen; nothing is cleaned up here (the caller abandons the
// new segment and keeps the inputs). A store that holds another number of documents than
// its segment fails the merge with DataCorruption naming the store file, before anything of
// it is copied.
//
// Thread safety: a merger belongs to the thread that runs the merge.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "columnar/column_index/first_value_with_default.h"
#include "common/alive_bit_set.h"
#include "common/error.h"
#include "index/index_meta.h"
#include "index/segment.h"
#include "index/segment_reader.h"
#include "indexer/segment_doc_id_mapping.h"
#include "indexer/segment_serializer.h"
#include "schema/schema.h"

namespace sevrik {

// A merged segment may hold at most this many documents.
inline constexpr uint64_t kMaxMergedDocs = uint64_t{1} << 31;

class IndexMerger {
 public:
  static Result<IndexMerger> open(Schema schema, IndexSettings settings, const std::vector<Segment>& segments);
  // As `open`, with the alive set of segment i further restricted by `alive_bitsets[i]`
  // when present. `alive_bitsets` has one entry per segment.
  static Result<IndexMerger> open_with_custom_alive_set(Schema schema, IndexSettings settings,
                                                        const std::vector<Segment>& segments,
                                                        std::vector<std::optional<AliveBitSet>> alive_bitsets);

  // Writes the new segment and returns its document count.
  Result<uint32_t> write(SegmentSerializer serializer) &&;

  // The mapping without a sort field: readers one after the other, alive documents in id order.
  SegmentDocIdMapping get_doc_id_from_concatenated_data() const;

  // Each document's sort value in `reader`: the first value of the sort field's fast
  // column, 0 when it has none. Fails with FieldNotFound, the column's error, or
  // SchemaError "Fast field not available: '\"{name}\"'" when the field is not fast or has no column.
  static Result<columnar::FirstValueWithDefault> get_sort_field_accessor(const SegmentReader& reader,
                                                                         const IndexSortByField& sort_by_field);
  // Whether the readers' sort value ranges (over their alive documents, a document without
  // a value counting as 0) follow each other in the sort order.
  Result<bool> is_disjunct_and_sorted_on_sort_property(const IndexSortByField& sort_by_field) const;
  // The mapping that merges the readers' alive documents by sort value.
  Result<SegmentDocIdMapping> generate_doc_id_mapping_with_sort_by_field(const IndexSortByField& sort_by_field) const;

  // The readers that take part (inputs with an alive document), by segment ordinal.
  const std::vector<SegmentReader>& readers() const { return readers_; }
  // Alive documents of all readers: the new segment's document count.
  uint32_t max_doc() const { return max_doc_; }

 private:
  IndexMerger(Schema schema, IndexSettings settings, std::vector<SegmentReader> readers, uint32_t max_doc)
      : schema_(std::move(schema)), settings_(std::move(settings)), readers_(std::move(readers)), max_doc_(max_doc) {}

  Result<void> write_fieldnorms(FieldNormsSerializer serializer, const SegmentDocIdMapping& mapping) const;
  Result<void> write_storable_fields(StoreWriter& store_writer, const SegmentDocIdMapping& mapping) const;
  Result<void> write_fast_fields(Write& output, const SegmentDocIdMapping& mapping) const;

  Schema schema_;
  IndexSettings settings_;
  std::vector<SegmentReader> readers_;
  uint32_t max_doc_ = 0;
};

}  // namespace sevrik
