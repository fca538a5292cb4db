#include "query/term_query.h"

#include "common/debug_format.h"
#include "common/try.h"
#include "index/segment_reader.h"
#include "query/bm25_weight.h"

namespace sevrik {
namespace {

// The searcher's statistics, with the field's token count and the document frequency of
// the one term already summed.
class KnownTermStatistics final : public Bm25StatisticsProvider {
 public:
  KnownTermStatistics(const Bm25StatisticsProvider& statistics, uint64_t num_tokens, uint64_t doc_freq)
      : statistics_(statistics), num_tokens_(num_tokens), doc_freq_(doc_freq) {}
  Result<uint64_t> total_num_tokens(Field) const override { return num_tokens_; }
  Result<uint64_t> total_num_docs() const override { return statistics_.total_num_docs(); }
  Result<uint64_t> doc_freq(const Term&) const override { return doc_freq_; }

 private:
  const Bm25StatisticsProvider& statistics_;
  uint64_t num_tokens_;
  uint64_t doc_freq_;
};

// The entries of `term` in every segment of `searcher`, with the errors the searcher's own
// doc_freq gives; `num_tokens` gets the field's token count over the segments, as the
// searcher's total_num_tokens sums it.
Result<SegmentTermInfos> look_up(const SearcherContext& searcher, const Term& term, uint64_t& num_tokens) {
  SegmentTermInfos infos;
  infos.reserve(searcher.segment_readers().size());
  num_tokens = 0;
  for (const SegmentReader& reader : searcher.segment_readers()) {
    SEVRIK_TRY_ASSIGN(inverted, reader.inverted_index(term.field()));
    auto info = inverted->get_term_info(term);
    if (!info) return fail(SevrikError(std::move(info.error())));
    num_tokens += inverted->total_num_tokens();
    infos.push_back({reader.segment_id(), inverted, *info});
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
    // With the searcher's own statistics, each segment's entry serves the document
    // frequency and the postings, and its inverted index the token count and the scorer.
    if (const SearcherContext* searcher = scoring.searcher();
        searcher != nullptr && static_cast<const Bm25StatisticsProvider*>(searcher) == statistics) {
      uint64_t num_tokens = 0;
      SEVRIK_TRY_ASSIGN(infos, look_up(*searcher, term_, num_tokens));
      uint64_t doc_freq = 0;
      for (const SegmentTermInfo& entry : infos) doc_freq += entry.info ? entry.info->doc_freq : 0;
      SEVRIK_TRY_ASSIGN(bm25, Bm25Weight::for_terms(KnownTermStatistics(*statistics, num_tokens, doc_freq),
                                                    std::span<const Term>(&term_, 1)));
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
