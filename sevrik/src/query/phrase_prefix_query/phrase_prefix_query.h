// PhrasePrefixQuery: a phrase whose last term is only a prefix — the fixed terms must occur
// as an exact phrase and, at the prefix's place, some term of the field must begin with the
// prefix.
//
//   auto q = PhrasePrefixQuery::new_with_offset({{0, Term::from_field_text(body, "hello")},
//                                                {1, Term::from_field_text(body, "wor")}});
//
// The entries are sorted by offset (stably); the last one is the prefix, its value bytes
// the bytes a term must begin with. With one fixed term the prefix's place is the one the
// offsets give; with several it is the position directly after the last fixed term. Per
// segment the prefix expands into at most `max_expansions` (50) dictionary terms, the first
// ones in byte order.
//
// An empty list, or terms of different fields, are programming errors of the caller and
// stop the process.
//
// `weight`: with fixed terms, the phrase query's SchemaError for a field without positions
// and the statistics provider's error when scoring is on; the prefix alone compiles into a
// range over the terms beginning with it (no positions needed).
//
// Debug form: PhrasePrefixQuery { field: Field(0), phrase_terms: [(0, <term>)], prefix:
// (1, <term>), max_expansions: 50 }.
//
// Thread safety: immutable; may be shared by any number of searches and threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/error.h"
#include "query/enable_scoring.h"
#include "query/phrase_query/phrase_query.h"
#include "query/query.h"
#include "query/weight.h"
#include "schema/schema.h"
#include "schema/term.h"

namespace sevrik {

class PhrasePrefixQuery final : public Query {
 public:
  // The most dictionary terms a prefix expands into per segment.
  static constexpr uint32_t kMaxExpansions = 50;

  static PhrasePrefixQuery new_with_offset(PhraseTerms terms);

  Field field() const { return field_; }
  // The fixed terms, sorted by offset; may be empty.
  const PhraseTerms& phrase_terms() const { return phrase_terms_; }
  const std::pair<uint64_t, Term>& prefix() const { return prefix_; }
  uint32_t max_expansions() const { return max_expansions_; }

  QueryPtr box_clone() const override { return std::make_unique<PhrasePrefixQuery>(*this); }
  void debug(std::string& out) const override;
  // With fixed terms a PhrasePrefixWeight (BM25 from the searcher's statistics when scoring
  // is on); the prefix alone gives prefix_alone_weight.
  Result<std::unique_ptr<Weight>> weight(const EnableScoring& scoring) const override;
  // Every fixed term in offset order, each needing positions; the prefix is not reported.
  void query_terms(const TermVisitor& visitor) const override;

 private:
  PhrasePrefixQuery(Field field, PhraseTerms phrase_terms, std::pair<uint64_t, Term> prefix)
      : field_(field), phrase_terms_(std::move(phrase_terms)), prefix_(std::move(prefix)) {}

  Field field_;
  PhraseTerms phrase_terms_;
  std::pair<uint64_t, Term> prefix_;
  uint32_t max_expansions_ = kMaxExpansions;
};

// The weight of a prefix alone: every document holding one of the first `limit` terms of
// `prefix`'s field that begin with its value bytes, all with one constant score (the
// term-dictionary range weight over [prefix, its prefix successor)). A prefix of a field the
// schema lacks (a term built for another schema) is an InvalidArgument.
Result<std::unique_ptr<Weight>> prefix_alone_weight(const Schema& schema, const Term& prefix, uint32_t limit);

}  // namespace sevrik
