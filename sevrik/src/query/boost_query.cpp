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

Result<std::unique_ptr<Weight>> BoostQuery::weight(const EnableScoring& scoring) const {
  if (!std::isfinite(boost_)) {
    return fail(SevrikError::invalid_argument("Boost factor " + shortest_decimal(boost_) + " is not a finite number"));
  }
  SEVRIK_TRY_ASSIGN(inner, query_->weight(scoring));
  if (!scoring.is_scoring_enabled()) return inner;
  return std::make_unique<BoostWeight>(std::move(inner), boost_);
}

Result<Explanation> BoostWeight::explain(const SegmentReader& reader, DocId doc) const {
  SEVRIK_TRY_ASSIGN(inner, weight_->explain(reader, doc));
  Explanation explanation("Boost x" + shortest_decimal(boost_) + " of ...", inner.value() * boost_);
  explanation.add_detail(std::move(inner));
  return explanation;
}

}  // namespace sevrik
