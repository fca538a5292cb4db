/*
 * Collects all matches before a scorer exists: the dictionary is walked between the bounds, the
 * documents found go into a bitset, and a constant scorer iterates over it. Explaining a single
 * document repeats that whole walk for the segment.
 */
#include "query/range_query/range_weight.h"

#include "common/try.h"
#include "index/segment_reader.h"
#include "query/bitset/bit_set_doc_set.h"
#include "query/bitset/term_docs.h"
#include "query/const_scorer.h"

namespace sevrik {

Result<BitSet> RangeWeight::matching_docs(const SegmentReader& reader) const {
  // A document found under several terms sets the same bit again, so it comes out once.
  BitSet bitset = BitSet::with_max_value(reader.max_doc());
  SEVRIK_TRY_ASSIGN(field, reader.schema().get_field(field_));
  SEVRIK_TRY_ASSIGN(inverted_index, reader.inverted_index(field));
  auto builder = inverted_index->terms().range();
  switch (lower_bound_.kind()) {
    case BoundKind::Included: builder.ge(*lower_bound_.get()); break;
    case BoundKind::Excluded: builder.gt(*lower_bound_.get()); break;
    case BoundKind::Unbounded: break;
  }
  switch (upper_bound_.kind()) {
    case BoundKind::Included: builder.le(*upper_bound_.get()); break;
    case BoundKind::Excluded: builder.lt(*upper_bound_.get()); break;
    case BoundKind::Unbounded: break;
  }
  SEVRIK_TRY_ASSIGN(stream, builder.into_stream());
  if (auto r = insert_term_docs(*inverted_index, stream, limit_, bitset); !r) return fail(r.error());
  return bitset;
}

Result<ScorerPtr> RangeWeight::scorer(const SegmentReader& reader, float boost) const {
  SEVRIK_TRY_ASSIGN(bitset, matching_docs(reader));
  return std::make_unique<ConstScorer<BitSetDocSet>>(BitSetDocSet(std::move(bitset)), boost);
}

Result<Explanation> RangeWeight::explain(const SegmentReader& reader, DocId doc) const {
  SEVRIK_TRY_ASSIGN(scorer, this->scorer(reader, 1.0f));
  // The scorer already stands on its first match, so a smaller doc is rejected before seek could
  // be asked to go backwards: with a first match of 5, doc 3 fails at once.
  if (scorer->doc() <= doc && scorer->seek(doc) == doc) return Explanation("RangeQuery", 1.0f);
  return fail(does_not_match(doc));
}

}  // namespace sevrik
