// PhrasePrefixWeight: a phrase prefix query with fixed terms, compiled for one search.
//
// Per segment it opens the fixed terms' postings with positions (a fixed term absent from
// the segment means no scorer, so the empty scorer through `scorer`), then expands the
// prefix: the field's dictionary terms from the prefix up to (not including) its successor,
// in byte order, the first `max_expansions` of them, each read with positions. The loops of
// the Weight interface are the defaults.
//
// The BM25 model covers the fixed terms only; field norms are chosen as for a phrase
// (query/phrase_query/phrase_weight.h).
//
// Thread safety: immutable; any number of segments may use it at once, on any threads.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "query/bm25_weight.h"
#include "query/phrase_prefix_query/phrase_prefix_scorer.h"
#include "query/phrase_query/phrase_weight.h"
#include "query/weight.h"

namespace sevrik {

class PhrasePrefixWeight final : public Weight {
 public:
  // `phrase_terms`: the fixed terms, at least one, sorted by offset; `prefix` the last
  // entry; `bm25` the unboosted model, absent when scoring is off.
  PhrasePrefixWeight(PhraseTerms phrase_terms, std::pair<uint64_t, Term> prefix, std::optional<Bm25Weight> bm25,
                     uint32_t max_expansions)
      : phrase_terms_(std::move(phrase_terms)),
        prefix_(std::move(prefix)),
        bm25_(std::move(bm25)),
        max_expansions_(max_expansions) {}

  Result<FieldNormReader> fieldnorm_reader(const SegmentReader& reader) const;
  // The segment's scorer with `boost` applied to the model; none when a fixed term does not
  // occur in the segment. The errors of opening the field norms, an inverted index, the
  // postings, or (as an I/O error) of streaming the dictionary.
  Result<std::optional<PhrasePrefixScorer>> phrase_scorer(const SegmentReader& reader, float boost) const;

  Result<ScorerPtr> scorer(const SegmentReader& reader, float boost) const override;
  // "Phrase Prefix Scorer" with the document's score and, with scoring on, the BM25 tree of
  // its prefix frequency as the one child. InvalidArgument "Document #(<doc>) does not
  // match" when `doc` is no match.
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;

 private:
  PhraseTerms phrase_terms_;
  std::pair<uint64_t, Term> prefix_;
  std::optional<Bm25Weight> bm25_;
  uint32_t max_expansions_;
};

}  // namespace sevrik
