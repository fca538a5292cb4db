/*
 * Matches all ids below a segment's max_doc by counting upward, with the boost applied by a
 * wrapping scorer.
 */
#include "query/all_query.h"

#include "index/segment_reader.h"
#include "query/boost_query.h"
#include "query/empty_weight.h"

namespace sevrik {

Result<std::unique_ptr<Weight>> AllQuery::weight(const EnableScoring&) const { return std::make_unique<AllWeight>(); }

Result<ScorerPtr> AllWeight::scorer(const SegmentReader& reader, float boost) const {
  return std::make_unique<BoostScorer<AllScorer>>(AllScorer(reader.max_doc()), boost);
}

Result<Explanation> AllWeight::explain(const SegmentReader& reader, DocId doc) const {
  if (doc >= reader.max_doc()) return fail(does_not_match(doc));
  return Explanation("AllQuery", 1.0f);
}

size_t AllScorer::fill_buffer(DocBuffer buffer) {
  if (doc_ == TERMINATED) return 0;
  // Strictly less, so doc_ is still a valid id after the jump: with max_doc_ 65, ids 0 to 63 are
  // filled and doc_ becomes 64. Exactly 64 remaining documents take the general path, where
  // advance can reach TERMINATED.
  if (doc_ + kDocBufferLen < max_doc_) {
    for (size_t i = 0; i < kDocBufferLen; ++i) buffer[i] = doc_ + static_cast<DocId>(i);
    doc_ += kDocBufferLen;
    return kDocBufferLen;
  }
  return default_fill_buffer(*this, buffer);
}

}  // namespace sevrik
