#include "query/boost_query.h"

#include <cmath>

#include "common/try.h"
#include "index/segment_reader.h"
#include "query/empty_weight.h"

namespace sevrik {

void BoostQuery::debug(std::string& out) const {
  out += "Boost(query=";
  query_->debug(out);
  out += ", boost=";
  out += shortest_decimal(boost_);
  out += ")";
}

SevrikError non_finite_boost(float factor) {
  return SevrikError::invalid_argument("Boost factor " + shortest_decimal(factor) + " is not a finite number");
}

Result<std::unique_ptr<Weight>> BoostQuery::weight(const EnableScoring& scoring) const {
  if (!std::isfinite(boost_)) return fail(non_finite_boost(boost_));
  SEVRIK_TRY_ASSIGN(inner, query_->weight(scoring));
  if (!scoring.is_scoring_enabled()) return inner;
  return std::make_unique<BoostWeight>(std::move(inner), boost_);
}

Result<ScorerPtr> BoostWeight::scorer(const SegmentReader& reader, float boost) const {
  const float product = boost * boost_;
  if (!std::isfinite(product)) return fail(non_finite_boost(product));
  return weight_->scorer(reader, product);
}

SevrikError negative_boost(float factor) {
  return SevrikError::invalid_argument("Boost factor " + shortest_decimal(factor) + " is negative");
}

Result<Explanation> BoostWeight::explain(const SegmentReader& reader, DocId doc) const {
  // The value as the search forms it: the inner value times the factor would multiply the
  // factors from the inside out, and their product where the search refuses it.
  SEVRIK_TRY_ASSIGN(s, scorer(reader, 1.0f));
  // A document id past the segment is none of its documents (a cursor at its end stands
  // on TERMINATED).
  if (doc >= reader.max_doc() || s->doc() > doc || s->seek(doc) != doc) {
    if (auto status = scorer_status(*s); !status) return fail(std::move(status.error()));
    return fail(does_not_match(doc));
  }
  const float score = s->score();
  if (auto status = scorer_status(*s); !status) return fail(std::move(status.error()));
  Explanation explanation("Boost x" + shortest_decimal(boost_) + " of ...", score);
  // On its own the inner weight may refuse a product that the factors above it keep finite
  // (a boost of 0 above two of 1e38): the value stands without the child then.
  if (auto inner = weight_->explain(reader, doc)) explanation.add_detail(std::move(*inner));
  return explanation;
}

}  // namespace sevrik
