#include "query/boost_query.h"

#include <cmath>

#include "common/try.h"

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

Result<Explanation> BoostWeight::explain(const SegmentReader& reader, DocId doc) const {
  SEVRIK_TRY_ASSIGN(inner, weight_->explain(reader, doc));
  Explanation explanation("Boost x" + shortest_decimal(boost_) + " of ...", inner.value() * boost_);
  explanation.add_detail(std::move(inner));
  return explanation;
}

}  // namespace sevrik
