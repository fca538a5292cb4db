// PhraseQuery: two or more terms of one field at fixed relative offsets, matched exactly
// (slop 0) or displaced by at most `slop` positions.
//
//   auto q = PhraseQuery::new_with_offset_and_slop({{0, Term::from_field_text(body, "hello")},
//                                                   {1, Term::from_field_text(body, "world")}}, 0);
//
// The terms are kept sorted by offset (stably: terms of one offset keep the caller's
// order; both must then occur at the same position). Fewer than two terms, or terms of
// different fields, are programming errors of the caller and stop the process; the query
// parser never builds such a query.
//
// `weight` fails with SchemaError "Applied phrase query on field "name", which does not
// have positions indexed" unless the field is a text or JSON field indexed with
// positions, and with the statistics provider's error when scoring is on.
//
// Debug form: PhraseQuery { field: Field(0), phrase_terms: [(0, <term>), (1, <term>)],
// slop: 0 }.
//
// Thread safety: immutable; may be shared by any number of searches and threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "query/enable_scoring.h"
#include "query/phrase_query/phrase_weight.h"
#include "query/query.h"
#include "schema/schema.h"
#include "schema/term.h"

namespace sevrik {

// Succeeds when `field` of `schema` is a text or JSON field indexed with positions;
// otherwise the SchemaError above (FieldNotFound when the schema has no such field).
Result<void> check_phrase_field(const Schema& schema, Field field);

// `terms` sorted by offset, stably.
PhraseTerms sort_by_offset(PhraseTerms terms);

// The debug form of a list of (offset, term) pairs: [(0, <term>), (1, <term>)].
std::string debug_phrase_terms(const PhraseTerms& terms);

class PhraseQuery final : public Query {
 public:
  static PhraseQuery new_with_offset_and_slop(PhraseTerms terms, uint32_t slop);

  Field field() const { return field_; }
  const PhraseTerms& phrase_terms() const { return phrase_terms_; }
  uint32_t slop() const { return slop_; }

  // The weight as its concrete type; with scoring off every match scores 1.0.
  Result<std::unique_ptr<PhraseWeight>> phrase_weight(const EnableScoring& scoring) const;

  QueryPtr box_clone() const override { return std::make_unique<PhraseQuery>(*this); }
  void debug(std::string& out) const override;
  Result<std::unique_ptr<Weight>> weight(const EnableScoring& scoring) const override;
  // Every term in offset order, each needing positions.
  void query_terms(const TermVisitor& visitor) const override;

 private:
  PhraseQuery(Field field, PhraseTerms terms, uint32_t slop)
      : field_(field), phrase_terms_(std::move(terms)), slop_(slop) {}

  Field field_;
  PhraseTerms phrase_terms_;
  uint32_t slop_;
};

}  // namespace sevrik
