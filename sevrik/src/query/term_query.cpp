#include "query/term_query.h"

#include "common/debug_format.h"
#include "common/try.h"
#include "index/segment_reader.h"
#include "query/bm25_weight.h"

namespace sevrik {
namespace {

// The searcher's statistics, with the document frequency of the one term already summed.
class KnownDocFreq final : public Bm25StatisticsProvider {
 public:
  KnownDocFreq(const Bm25StatisticsProvider& statistics, uint64_t doc_freq)
      : statistics_(statistics), doc_freq_(doc_freq) {}
  Result<uint64_t> total_num_tokens(Field field) const override { return statistics_.total_num_tokens(field); }
  Result<uint64_t> total_num_docs() const override { return statistics_.total_num_docs(); }
  Result<uint64_t> doc_freq(const Term&) const override { return doc_freq_; }

 private:
  const Bm25StatisticsProvider& statistics_;
  uint64_t doc_freq_;
};

// The entries of `term` in every segment of `searcher`, with the errors the searcher's own
// doc_freq gives.
Result<SegmentTermInfos> look_up(const SearcherContext& searcher, const Term& term) {
  SegmentTermInfos infos;
  infos.reserve(searcher.segment_readers().size());
  for (const SegmentReader& reader : searcher.segment_readers()) {
    SEVRIK_TRY_ASSIGN(inverted, reader.inverted_index(term.field()));
    auto info = inverted->get_term_info(term);
    if (!info) return fail(SevrikError(std::move(info.error())));
    infos.emplace_back(reader.segment_id(), *info);
  }
  return infos;
}

}  // namespace

Result<TermWeight> TermQuery::specialized_weight(const EnableScoring& scoring) const {
  const FieldEntry* entry = scoring.schema().find_field_entry(term_.field());
  if (entry == nullptr) return fail(SevrikError::field_not_found("field #" + std::to_string(term_.field().ordinal)));
  if (!entry->is_indexed()) {
    return fail(SevrikError::schema_error("Field " + debug_quote(entry->name()) + " is not indexed."));
  }
  if (const Bm25StatisticsProvider* statistics = scoring.statistics()) {
    // With the searcher's own statistics, each segment's entry serves both the document
    // frequency and the postings.
    if (const SearcherContext* searcher = scoring.searcher();
        searcher != nullptr && static_cast<const Bm25StatisticsProvider*>(searcher) == statistics) {
      SEVRIK_TRY_ASSIGN(infos, look_up(*searcher, term_));
      uint64_t doc_freq = 0;
      for (const auto& [segment, info] : infos) doc_freq += info ? info->doc_freq : 0;
      SEVRIK_TRY_ASSIGN(bm25, Bm25Weight::for_terms(KnownDocFreq(*statistics, doc_freq), std::span<const Term>(&term_, 1)));
      return TermWeight(term_, record_option_, std::move(bm25), true, std::move(infos));
    }
    SEVRIK_TRY_ASSIGN(bm25, Bm25Weight::for_terms(*statistics, std::span<const Term>(&term_, 1)));
    return TermWeight(term_, record_option_, std::move(bm25), true);
  }
  // Scoring off: one model for every such weight, built once.
  static const Bm25Weight kNoScore(Explanation("<no score>", 1.0f), 1.0f);
  return TermWeight(term_, IndexRecordOption::Basic, kNoScore, false);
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
