// FuzzyTermQuery: the terms of a field within an edit distance (0, 1 or 2) of a text, or,
// in prefix form, the terms beginning with a text within it; every match scores the same.
//
// The weight is an AutomatonWeight over the text's Levenshtein automaton, built by the
// process-wide builder for (distance, transposition_cost_one). For a JSON term the text is
// the term's whole value bytes (path, terminator, type code, value) and the stream is kept
// to the term's path.
//
// Errors of `weight` (InvalidArgument): "Levenshtein distance of {d} is not allowed. Choose
// a value less than 3"; "The fuzzy term query requires a string term."; "The fuzzy term
// query requires a string path type for a json term. Found {type}"; "Failed to convert
// json term value bytes to utf8 string.".
//
// Debug form: `FuzzyTermQuery { term: Term(...), distance: 1, transposition_cost_one: true,
// prefix: false }`.
//
// Thread safety: immutable; weights may be shared by threads.
#pragma once

#include <cstdint>
#include <memory>

#include "common/error.h"
#include "query/query.h"
#include "query/weight.h"
#include "schema/term.h"

namespace sevrik {

class FuzzyTermQuery final : public Query {
 public:
  // Whole terms within `distance` of `term`.
  FuzzyTermQuery(Term term, uint8_t distance, bool transposition_cost_one)
      : FuzzyTermQuery(std::move(term), distance, transposition_cost_one, false) {}
  // Terms beginning with a text within `distance` of `term`.
  static FuzzyTermQuery new_prefix(Term term, uint8_t distance, bool transposition_cost_one) {
    return FuzzyTermQuery(std::move(term), distance, transposition_cost_one, true);
  }

  const Term& term() const { return term_; }
  uint8_t distance() const { return distance_; }
  bool transposition_cost_one() const { return transposition_cost_one_; }
  bool prefix() const { return prefix_; }

  QueryPtr box_clone() const override { return std::make_unique<FuzzyTermQuery>(*this); }
  void debug(std::string& out) const override;
  // Every match scores 1.0 (times the boost); the scoring mode plays no part.
  Result<std::unique_ptr<Weight>> weight(const EnableScoring& scoring) const override;

 private:
  FuzzyTermQuery(Term term, uint8_t distance, bool transposition_cost_one, bool prefix)
      : term_(std::move(term)), distance_(distance), transposition_cost_one_(transposition_cost_one), prefix_(prefix) {}

  Term term_;
  uint8_t distance_;
  bool transposition_cost_one_;
  bool prefix_;
};

}  // namespace sevrik
