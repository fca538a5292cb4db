// BooleanQuery: clauses of other queries, each should, must or must not (query-grammar's
// Occur), combined by a BooleanWeight that sums the scores of the matching should and must
// clauses (SumWithCoordsCombiner).
//
// `weight` builds every clause's weight with the same scoring mode, in order; the first
// error is returned and no weight is built. A query without clauses, or with only must-not
// clauses, matches nothing.
//
// Debug form: `BooleanQuery { subqueries: [(Should, TermQuery(...)), (MustNot, ...)] }`.
//
// Thread safety: immutable; may be used from any number of threads.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "query-grammar/occur.h"
#include "query/query.h"

namespace sevrik {

class BooleanQuery final : public Query {
 public:
  using Clause = std::pair<Occur, QueryPtr>;

  explicit BooleanQuery(std::vector<Clause> subqueries) : subqueries_(std::move(subqueries)) {}
  BooleanQuery(const BooleanQuery& other);
  BooleanQuery& operator=(const BooleanQuery&) = delete;

  const std::vector<Clause>& clauses() const { return subqueries_; }

  QueryPtr box_clone() const override { return std::make_unique<BooleanQuery>(*this); }
  void debug(std::string& out) const override;
  Result<std::unique_ptr<Weight>> weight(const EnableScoring& scoring) const override;
  // Every clause's terms in clause order, must-not clauses included.
  void query_terms(const TermVisitor& visitor) const override;

 private:
  std::vector<Clause> subqueries_;
};

}  // namespace sevrik
