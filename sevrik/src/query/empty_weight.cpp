/*
 * Answers every segment with a fresh, already exhausted scorer and every explanation with an
 * error.
 */
#include "query/empty_weight.h"

#include <memory>
#include <string>

#include "query/empty_scorer.h"

namespace sevrik {

// BoostWeight's explain returns this error too, so a new wording changes both.
SevrikError does_not_match(DocId doc) {
  return SevrikError::invalid_argument("Document #(" + std::to_string(doc) + ") does not match");
}

Result<ScorerPtr> EmptyWeight::scorer(const SegmentReader&, float) const { return std::make_unique<EmptyScorer>(); }

Result<Explanation> EmptyWeight::explain(const SegmentReader&, DocId doc) const { return fail(does_not_match(doc)); }

}  // namespace sevrik
