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
// Thread safety: immutable; may be shared by any number of searches and threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "common/error.h"
#include "query/bm25_statistics_provider.h"
#include "query/phrase_query/phrase_weight.h"
#include "schema/schema.h"
#include "schema/term.h"

namespace sevrik {

// Called once per term of a query, with whether the query needs the term's positions.
using QueryTermVisitor = std::function<void(const Term& term, bool need_positions)>;

// Succeeds when `field` of `schema` is a text or JSON field indexed with positions;
// otherwise the SchemaError above.
Result<void> check_phrase_field(const Schema& schema, Field field);

// `terms` sorted by offset, stably.
PhraseTerms sort_by_offset(PhraseTerms terms);

class PhraseQuery {
 public:
  static PhraseQuery new_with_offset_and_slop(PhraseTerms terms, uint32_t slop);

  Field field() const { return field_; }
  const PhraseTerms& phrase_terms() const { return phrase_terms_; }
  uint32_t slop() const { return slop_; }

  // The weight for a search over `schema`; `statistics` gives the BM25 statistics when
  // scoring is on, and is null when it is off (every match then scores 1.0).
  Result<std::unique_ptr<PhraseWeight>> phrase_weight(const Schema& schema,
                                                      const Bm25StatisticsProvider* statistics) const;

  // Every term in offset order, each needing positions.
  void query_terms(const QueryTermVisitor& visitor) const;

 private:
  PhraseQuery(Field field, PhraseTerms terms, uint32_t slop)
      : field_(field), phrase_terms_(std::move(terms)), slop_(slop) {}

  Field field_;
  PhraseTerms phrase_terms_;
  uint32_t slop_;
};

}  // namespace sevrik
