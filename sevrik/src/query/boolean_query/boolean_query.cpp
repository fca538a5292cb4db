/*
 * Builds one weight from the clauses' weights, all made in clause order under the same scoring
 * mode, and copies, prints and visits the clauses in that order as well.
 */
#include "query/boolean_query/boolean_query.h"

#include "common/try.h"
#include "query/boolean_query/boolean_weight.h"
#include "query/score_combiner.h"

namespace sevrik {

// Each subquery is cloned through its virtual box_clone, which keeps its concrete type. For a
// nested BooleanQuery that call comes back to this constructor, so a tree of boolean queries is
// copied to its full depth.
BooleanQuery::BooleanQuery(const BooleanQuery& other) : Query() {
  subqueries_.reserve(other.subqueries_.size());
  for (const auto& [occur, query] : other.subqueries_) subqueries_.emplace_back(occur, query->box_clone());
}

void BooleanQuery::debug(std::string& out) const {
  out += "BooleanQuery { subqueries: [";
  for (size_t i = 0; i < subqueries_.size(); ++i) {
    if (i > 0) out += ", ";
    out += "(";
    out += occur_name(subqueries_[i].first);
    out += ", ";
    subqueries_[i].second->debug(out);
    out += ")";
  }
  out += "] }";
}

Result<std::unique_ptr<Weight>> BooleanQuery::weight(const EnableScoring& scoring) const {
  std::vector<BooleanWeight<SumWithCoordsCombiner>::Clause> clauses;
  clauses.reserve(subqueries_.size());
  for (const auto& [occur, query] : subqueries_) {
    SEVRIK_TRY_ASSIGN(w, query->weight(scoring));
    clauses.emplace_back(occur, std::shared_ptr<const Weight>(std::move(w)));
  }
  return std::make_unique<BooleanWeight<SumWithCoordsCombiner>>(std::move(clauses), scoring.is_scoring_enabled());
}

void BooleanQuery::query_terms(const TermVisitor& visitor) const {
  for (const auto& clause : subqueries_) clause.second->query_terms(visitor);
}

}  // namespace sevrik
