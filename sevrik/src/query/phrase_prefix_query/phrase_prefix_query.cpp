#include "query/phrase_prefix_query/phrase_prefix_query.h"

#include <vector>

#include "common/bit_set.h"
#include "common/panic.h"
#include "common/try.h"
#include "index/segment_reader.h"
#include "query/automaton/automaton_weight.h"
#include "query/bitset/bit_set_doc_set.h"
#include "query/const_scorer.h"
#include "query/empty_weight.h"
#include "query/phrase_prefix_query/phrase_prefix_weight.h"

namespace sevrik {

PhrasePrefixQuery PhrasePrefixQuery::new_with_offset(PhraseTerms terms) {
  if (terms.empty()) panic("A phrase prefix query is required to have at least one term.");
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
namespace {

// The documents of the first `limit` terms of a field from `lower` (included) up to
// `upper` (excluded; none: no upper bound), in byte order, all scoring the boost. This
// stands in for the term-dictionary range query until that is part of the engine.
class PrefixRangeWeight final : public Weight {
 public:
  PrefixRangeWeight(Field field, std::vector<uint8_t> lower, std::optional<std::vector<uint8_t>> upper, uint32_t limit)
      : field_(field), lower_(std::move(lower)), upper_(std::move(upper)), limit_(limit) {}

  Result<ScorerPtr> scorer(const SegmentReader& reader, float boost) const override {
    BitSet bitset = BitSet::with_max_value(reader.max_doc());
    SEVRIK_TRY_ASSIGN(inverted_index, reader.inverted_index(field_));
    auto builder = inverted_index->terms().range();
    builder.ge(lower_);
    if (upper_) builder.lt(*upper_);
    TermStreamer stream = builder.into_stream();
    uint32_t terms = 0;
    while (stream.advance()) {
      if (terms >= limit_) break;
      ++terms;
      SEVRIK_TRY_ASSIGN(block, inverted_index->read_block_postings_from_terminfo(stream.value(),
                                                                                   IndexRecordOption::Basic));
      for (block.load_block(); block.block_len() > 0; block.advance()) {
        for (DocId doc : block.docs()) bitset.insert(doc);
      }
      if (const auto& error = block.error()) return fail(*error);
    }
    if (const auto& error = stream.error()) return fail(SevrikError(*error));
    return std::make_unique<ConstScorer<BitSetDocSet>>(BitSetDocSet(std::move(bitset)), boost);
  }

  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override {
    SEVRIK_TRY_ASSIGN(scorer, this->scorer(reader, 1.0f));
    if (scorer->doc() <= doc && scorer->seek(doc) == doc) return Explanation("RangeQuery", 1.0f);
    return fail(does_not_match(doc));
  }

 private:
  Field field_;
  std::vector<uint8_t> lower_;
  std::optional<std::vector<uint8_t>> upper_;
  uint32_t limit_;
};

}  // namespace

Result<std::unique_ptr<Weight>> prefix_alone_weight(const Schema&, const Term& prefix, uint32_t limit) {
  const std::span<const uint8_t> bytes = prefix.value_bytes();
  return std::make_unique<PrefixRangeWeight>(prefix.field(), std::vector<uint8_t>(bytes.begin(), bytes.end()),
                                             prefix_successor(bytes), limit);
}

}  // namespace sevrik
