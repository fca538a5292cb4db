/*
 * Validates phrase terms, keeps them in offset order and compiles them into a phrase weight. The
 * helpers for checking the field, sorting and printing are free functions, which the phrase prefix
 * query calls as well. Mistakes in the term list stop the process at construction, whereas
 * problems with the schema or the statistics come back as errors when the weight is built.
 */
#include "query/phrase_query/phrase_query.h"

#include <algorithm>

#include "common/debug_format.h"
#include "common/panic.h"
#include "common/try.h"

namespace sevrik {

Result<void> check_phrase_field(const Schema& schema, Field field) {
  const FieldEntry* entry = schema.find_field_entry(field);
  if (entry == nullptr) return fail(SevrikError::field_not_found("field #" + std::to_string(field.ordinal)));
  const TextFieldIndexing* indexing = entry->field_type().text_indexing();
  // A field without text indexing and one indexed without positions get the same error, since
  // neither can tell where a term stands in a document.
  if (indexing == nullptr || !has_positions(indexing->record)) {
    return fail(SevrikError::schema_error("Applied phrase query on field " + debug_quote(entry->name()) +
                                          ", which does not have positions indexed"));
  }
  return {};
}

PhraseTerms sort_by_offset(PhraseTerms terms) {
  // Terms that share an offset keep the order in which the caller gave them.
  std::stable_sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return terms;
}

// Two terms at offsets 0 and 1 print as [(0, <term>), (1, <term>)], and an empty list as [].
std::string debug_phrase_terms(const PhraseTerms& terms) {
  std::string out = "[";
  for (size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) out += ", ";
    out += "(" + std::to_string(terms[i].first) + ", " + terms[i].second.debug() + ")";
  }
  return out + "]";
}

PhraseQuery PhraseQuery::new_with_offset_and_slop(PhraseTerms terms, uint32_t slop) {
  if (terms.size() < 2) panic("A phrase query is required to have strictly more than one term.");
  // The terms are sorted before the field is taken from the first one; as all fields must be
  // equal, the order does not affect which field is stored.
  terms = sort_by_offset(std::move(terms));
  const Field field = terms.front().second.field();
  for (const auto& [offset, term] : terms) {
    if (term.field() != field) panic("All terms from a phrase query must belong to the same field");
  }
  return PhraseQuery(field, std::move(terms), slop);
}

Result<std::unique_ptr<PhraseWeight>> PhraseQuery::phrase_weight(const EnableScoring& scoring) const {
  if (auto checked = check_phrase_field(scoring.schema(), field_); !checked) return fail(checked.error());
  std::optional<Bm25Weight> bm25;
  // No statistics means scoring is off: the model stays absent and the weight is built without it.
  if (const Bm25StatisticsProvider* statistics = scoring.statistics()) {
    std::vector<Term> terms;
    terms.reserve(phrase_terms_.size());
    for (const auto& [offset, term] : phrase_terms_) terms.push_back(term);
    // The model is built from all the terms together, so the phrase is scored as one unit. A
    // failure to get the statistics is returned to the caller.
    SEVRIK_TRY_ASSIGN(model, Bm25Weight::for_terms(*statistics, terms));
    bm25 = std::move(model);
  }
  return std::make_unique<PhraseWeight>(phrase_terms_, std::move(bm25), slop_);
}

// Only changes the pointer to the interface type; callers that need the concrete weight use
// phrase_weight.
Result<std::unique_ptr<Weight>> PhraseQuery::weight(const EnableScoring& scoring) const {
  SEVRIK_TRY_ASSIGN(w, phrase_weight(scoring));
  return std::unique_ptr<Weight>(std::move(w));
}

void PhraseQuery::debug(std::string& out) const {
  out += "PhraseQuery { field: " + field_.debug() + ", phrase_terms: " + debug_phrase_terms(phrase_terms_) +
         ", slop: " + std::to_string(slop_) + " }";
}

void PhraseQuery::query_terms(const TermVisitor& visitor) const {
  // Terms are reported in offset order, and a term that occurs twice in the phrase is reported
  // twice.
  for (const auto& [offset, term] : phrase_terms_) visitor(term, true);
}

}  // namespace sevrik
