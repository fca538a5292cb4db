// TermQuery: the documents holding one term.
//
// `record_option` says what the weight reads from the postings when scoring is on (the
// query parser builds term queries with `freq`); with scoring off only document ids are
// read and every document gets the fixed "<no score>" model.
//
// Errors of `weight`: SchemaError "Field \"name\" is not indexed." when the term's field is
// not indexed; the statistics provider's errors as they are.
//
// Debug form: "TermQuery(" + the term's debug form + ")".
//
// Thread safety: immutable; may be used from any number of threads.
#pragma once

#include <memory>

#include "query/query.h"
#include "query/term_weight.h"
#include "schema/field_type.h"
#include "schema/term.h"

namespace sevrik {

class TermQuery final : public Query {
 public:
  TermQuery(Term term, IndexRecordOption record_option) : term_(std::move(term)), record_option_(record_option) {}

  const Term& term() const { return term_; }
  IndexRecordOption record_option() const { return record_option_; }

  // The weight as its concrete type.
  Result<TermWeight> specialized_weight(const EnableScoring& scoring) const;

  QueryPtr box_clone() const override { return std::make_unique<TermQuery>(*this); }
  void debug(std::string& out) const override;
  Result<std::unique_ptr<Weight>> weight(const EnableScoring& scoring) const override;
  // The term, positions not needed.
  void query_terms(const TermVisitor& visitor) const override { visitor(term_, false); }

 private:
  Term term_;
  IndexRecordOption record_option_;
};

}  // namespace sevrik
