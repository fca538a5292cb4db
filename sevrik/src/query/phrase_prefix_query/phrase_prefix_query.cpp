/*
 * Checks and orders the terms of a phrase that ends in a prefix, then compiles them for a search.
 * Construction splits the sorted list into fixed terms and prefix. Compiling then takes one of two
 * routes: a plain dictionary range when there are no fixed terms, or a phrase prefix weight that
 * carries a BM25 model of the fixed terms when scoring is on.
 */
#include "query/phrase_prefix_query/phrase_prefix_query.h"

#include <string>
#include <vector>

#include "common/panic.h"
#include "common/try.h"
#include "index/segment_reader.h"
#include "query/automaton/automaton_weight.h"
#include "query/phrase_prefix_query/phrase_prefix_weight.h"
#include "query/range_query/range_weight.h"

namespace sevrik {

PhrasePrefixQuery PhrasePrefixQuery::new_with_offset(PhraseTerms terms) {
  if (terms.empty()) panic("A phrase prefix query is required to have at least one term.");
  // Sorting must come before the split, because the last entry becomes the prefix. For offsets 2,
  // 0, 1 that is the term given with 2; if two terms share the highest offset, the stable sort
  // makes the later one the prefix.
  terms = sort_by_offset(std::move(terms));
  const Field field = terms.front().second.field();
  for (const auto& [offset, term] : terms) {
    if (term.field() != field) panic("All terms from a phrase query must belong to the same field");
  }
  std::pair<uint64_t, Term> prefix = std::move(terms.back());
  terms.pop_back();
  return PhrasePrefixQuery(field, std::move(terms), std::move(prefix));
}

Result<std::unique_ptr<Weight>> PhrasePrefixQuery::weight(const EnableScoring& scoring) const {
  // Tested ahead of the field check, because a range over the dictionary needs no positions and
  // must not be refused for lacking them.
  if (phrase_terms_.empty()) return prefix_alone_weight(scoring.schema(), prefix_.second, max_expansions_);
  if (auto checked = check_phrase_field(scoring.schema(), field_); !checked) return fail(checked.error());
  std::optional<Bm25Weight> bm25;
  if (scoring.is_scoring_enabled()) {
    // The searcher's own statistics, even when the mode was given another provider.
    const Bm25StatisticsProvider* statistics =
        scoring.searcher() != nullptr ? static_cast<const Bm25StatisticsProvider*>(scoring.searcher())
                                      : scoring.statistics();
    std::vector<Term> terms;
    terms.reserve(phrase_terms_.size());
    for (const auto& [offset, term] : phrase_terms_) terms.push_back(term);
    // The prefix is not among these terms, so it has no influence on the model. An error from the
    // statistics ends the compilation here.
    SEVRIK_TRY_ASSIGN(model, Bm25Weight::for_terms(*statistics, terms));
    bm25 = std::move(model);
  }
  return std::make_unique<PhrasePrefixWeight>(phrase_terms_, prefix_, std::move(bm25), max_expansions_);
}

void PhrasePrefixQuery::debug(std::string& out) const {
  out += "PhrasePrefixQuery { field: " + field_.debug() + ", phrase_terms: " + debug_phrase_terms(phrase_terms_) +
         ", prefix: (" + std::to_string(prefix_.first) + ", " + prefix_.second.debug() +
         "), max_expansions: " + std::to_string(max_expansions_) + " }";
}

void PhrasePrefixQuery::query_terms(const TermVisitor& visitor) const {
  for (const auto& [offset, term] : phrase_terms_) visitor(term, true);
}

}  // namespace sevrik

namespace sevrik {
Result<std::unique_ptr<Weight>> prefix_alone_weight(const Schema& schema, const Term& prefix, uint32_t limit) {
  const FieldEntry* entry = schema.find_field_entry(prefix.field());
  if (entry == nullptr) {
    return fail(SevrikError::invalid_argument("Phrase prefix query: field " + std::to_string(prefix.field().ordinal) +
                                              " is not a field of the schema (" +
                                              std::to_string(schema.entries().size()) + " fields)."));
  }
  const std::span<const uint8_t> bytes = prefix.value_bytes();
  // The upper bound is exclusive: the prefix "wor" covers the terms from "wor" itself up to, but
  // not including, "wos". Without a successor the range stays open above and runs to the end of
  // the dictionary.
  const std::optional<std::vector<uint8_t>> successor = prefix_successor(bytes);
  return std::make_unique<RangeWeight>(entry->name(),
                                       BytesBound::included(std::vector<uint8_t>(bytes.begin(), bytes.end())),
                                       successor ? BytesBound::excluded(*successor) : BytesBound::unbounded(), limit);
}

}  // namespace sevrik
