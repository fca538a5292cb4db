// The postings step of a segment merge: for every indexed field, walks the union of the
// input segments' term dictionaries in term order and writes one merged posting list per
// term that still has an alive document. Documents are renumbered through the
// SegmentDocIdMapping, deleted ones dropped, term frequencies and positions carried over;
// each field gets an estimate of its total token count.
//
// DeltaComputer turns a document's positions into the deltas the postings serializer
// stores: [3, 7, 7, 20] → [3, 4, 0, 13].
//
// Thread safety: runs on the merging thread; the readers are only read.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/error.h"
#include "fieldnorm/fieldnorm_reader.h"
#include "index/segment_reader.h"
#include "indexer/segment_doc_id_mapping.h"
#include "postings/inverted_index_serializer.h"
#include "schema/schema.h"

namespace sevrik {

class DeltaComputer {
 public:
  DeltaComputer() : buffer_(512, 0) {}
  // The deltas of non-decreasing `positions`; valid until the next call.
  std::span<const uint32_t> compute_delta(std::span<const uint32_t> positions);

 private:
  std::vector<uint32_t> buffer_;
};

// Writes the postings of every indexed field of `schema`. `new_fieldnorms` are the new
// segment's field norms (already written).
Result<void> write_merged_postings(const Schema& schema, const std::vector<SegmentReader>& readers,
                                   const SegmentDocIdMapping& mapping, const FieldNormReaders& new_fieldnorms,
                                   InvertedIndexSerializer& serializer);

}  // namespace sevrik
