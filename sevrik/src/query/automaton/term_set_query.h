// TermSetQuery: the documents holding any of a set of terms (users write `field: IN [a b
// c]`), all scoring the same.
//
// The terms are grouped by field; each field's terms are sorted by their bytes (type code,
// then value) and deduplicated. The weight is a boolean weight with one should clause per
// field (scoring off, DoNothingCombiner): an AutomatonWeight streaming the field's
// dictionary through its set of values, held as an in-memory transducer (SetDfaWrapper).
//
// Errors of `weight`, for the first field in map order that has one: InvalidArgument when
// the schema has no such field or a term's type is not the field's (terms built for another
// schema); SchemaError "Field {name} is not indexed." (the name in double quotes) when the
// field is not indexed; IoError (kind Other, the transducer's text) when a field's values
// are out of order or repeated, which can happen only for JSON fields whose values have
// different type codes.
//
// Thread safety: immutable; weights may be shared by threads.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "query/boolean_query/boolean_weight.h"
#include "query/query.h"
#include "query/score_combiner.h"
#include "schema/schema.h"
#include "schema/term.h"

namespace sevrik {

class TermSetQuery final : public Query {
 public:
  explicit TermSetQuery(std::vector<Term> terms);

  // Per field, its terms sorted and without duplicates.
  const std::map<Field, std::vector<Term>>& terms_map() const { return terms_map_; }

  QueryPtr box_clone() const override { return std::make_unique<TermSetQuery>(*this); }
  // TermSetQuery { terms_map: {Field(0): [Term(...), ...]} }
  void debug(std::string& out) const override;
  // The mode only supplies the schema.
  Result<std::unique_ptr<BooleanWeight<DoNothingCombiner>>> specialized_weight(const EnableScoring& scoring) const;
  Result<std::unique_ptr<Weight>> weight(const EnableScoring& scoring) const override;
  // Every term of every field (fields in map order, terms sorted); positions are never
  // needed.
  void query_terms(const TermVisitor& visitor) const override;

 private:
  std::map<Field, std::vector<Term>> terms_map_;
};

}  // namespace sevrik
