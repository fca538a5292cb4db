// PhraseWeight: a phrase query compiled for one search — its terms with their offsets, the
// slop, and the BM25 model over all its terms when scoring is on.
//
// Per segment it opens every term's postings with positions and builds a PhraseScorer; a
// term absent from the segment means no scorer (the empty scorer through `scorer`). The
// loops of the Weight interface are the defaults.
//
// Field norms: with scoring on, the segment's fieldnorms of the phrase's field when it has
// them; otherwise (scoring off, or a field without norms) every document counts as length
// 1 (fieldnorm id 1).
//
// Thread safety: immutable; any number of segments may use it at once, on any threads.
// Scorers belong to the thread that asked for them.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/error.h"
#include "fieldnorm/fieldnorm_reader.h"
#include "query/bm25_weight.h"
#include "query/phrase_query/phrase_scorer.h"
#include "query/weight.h"
#include "schema/term.h"

namespace sevrik {

class SegmentReader;

// The (phrase offset, term) pairs of a phrase, sorted by offset.
using PhraseTerms = std::vector<std::pair<uint64_t, Term>>;

// The fieldnorm reader a phrase over `field` scores with (see above); the error of opening
// the segment's fieldnorm section, DataCorruption when it does not cover the segment.
Result<FieldNormReader> phrase_fieldnorm_reader(const SegmentReader& reader, Field field, bool scoring_on);

// The postings with positions of every term, in order; none when a term is absent from the
// segment. The errors of opening the inverted index or the postings.
Result<std::optional<std::vector<std::pair<uint64_t, SegmentPostings>>>> phrase_postings(const SegmentReader& reader,
                                                                                          const PhraseTerms& terms);

class PhraseWeight final : public Weight {
 public:
  // `phrase_terms`: at least two, sorted by offset; `bm25` the unboosted model, absent when
  // scoring is off.
  PhraseWeight(PhraseTerms phrase_terms, std::optional<Bm25Weight> bm25, uint32_t slop)
      : phrase_terms_(std::move(phrase_terms)), bm25_(std::move(bm25)), slop_(slop) {}

  Result<FieldNormReader> fieldnorm_reader(const SegmentReader& reader) const;
  // The segment's phrase scorer with `boost` applied to the model; none when a term does
  // not occur in the segment. The errors of opening the field norms or the postings.
  Result<std::optional<PhraseScorer>> phrase_scorer(const SegmentReader& reader, float boost) const;

  Result<ScorerPtr> scorer(const SegmentReader& reader, float boost) const override;
  // The documents scoring strictly above the moving threshold, as the default loop reports
  // them, pruned as described above. The errors of phrase_scorer, then the damage met.
  Result<void> for_each_pruning(float threshold, const SegmentReader& reader,
                                const PruningCallback& callback) const override;
  // "Phrase Scorer" with the document's score and, with scoring on, the BM25 tree of its
  // phrase frequency as the one child. InvalidArgument "Document #(<doc>) does not match"
  // when `doc` holds no occurrence of the phrase.
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;

  const PhraseTerms& phrase_terms() const { return phrase_terms_; }
  uint32_t slop() const { return slop_; }
  bool scoring_on() const { return bm25_.has_value(); }

 private:
  PhraseTerms phrase_terms_;
  std::optional<Bm25Weight> bm25_;
  uint32_t slop_;
};

}  // namespace sevrik
