#include "query/term_query.h"

#include "common/debug_format.h"
#include "common/try.h"
#include "query/bm25_weight.h"

namespace sevrik {

Result<TermWeight> TermQuery::specialized_weight(const EnableScoring& scoring) const {
  const FieldEntry* entry = scoring.schema().find_field_entry(term_.field());
  if (entry == nullptr) return fail(SevrikError::field_not_found("field #" + std::to_string(term_.field().ordinal)));
  if (!entry->is_indexed()) {
    return fail(SevrikError::schema_error("Field " + debug_quote(entry->name()) + " is not indexed."));
  }
  if (const Bm25StatisticsProvider* statistics = scoring.statistics()) {
    SEVRIK_TRY_ASSIGN(bm25, Bm25Weight::for_terms(*statistics, std::span<const Term>(&term_, 1)));
    return TermWeight(term_, record_option_, std::move(bm25), true);
  }
  return TermWeight(term_, IndexRecordOption::Basic, Bm25Weight(Explanation("<no score>", 1.0f), 1.0f), false);
}

void TermQuery::debug(std::string& out) const {
  out += "TermQuery(";
  out += term_.debug();
  out += ")";
}

Result<std::unique_ptr<Weight>> TermQuery::weight(const EnableScoring& scoring) const {
  SEVRIK_TRY_ASSIGN(w, specialized_weight(scoring));
  return std::make_unique<TermWeight>(std::move(w));
}

}  // namespace sevrik
