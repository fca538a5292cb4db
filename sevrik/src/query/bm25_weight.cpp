#include "query/bm25_weight.h"

#include <cmath>
#include <string>

#include "common/panic.h"
#include "common/try.h"

namespace sevrik {

namespace {

float idf(uint64_t doc_freq, uint64_t total_num_docs) {
  if (doc_freq > total_num_docs) {
    panic("bm25: the document frequency " + std::to_string(doc_freq) + " exceeds the document count " +
          std::to_string(total_num_docs));
  }
  const uint64_t without_term = total_num_docs - doc_freq;
  const float x = (static_cast<float>(without_term) + 0.5f) / (static_cast<float>(doc_freq) + 0.5f);
  return std::log(x + 1.0f);
}

Explanation explained_idf(uint64_t doc_freq, uint64_t total_num_docs) {
  Explanation explanation("idf, computed as log(1 + (N - n + 0.5) / (n + 0.5))", idf(doc_freq, total_num_docs));
  explanation.add_detail(Explanation("n, number of docs containing this term", static_cast<float>(doc_freq)));
  explanation.add_detail(Explanation("N, total number of docs", static_cast<float>(total_num_docs)));
  return explanation;
}

}  // namespace

Bm25Weight::Bm25Weight(std::optional<Explanation> idf_explanation, float idf, float average_length)
    : weight_(idf * kK1PlusOne) {
  auto shared = std::make_shared<Shared>();
  shared->idf_explanation = std::move(idf_explanation);
  shared->average_length = average_length;
  for (size_t id = 0; id < kNumFieldnormIds; ++id) {
    float t = static_cast<float>(FIELD_NORMS_TABLE[id]) * B;
    t = t / average_length;
    t = t + kOneMinusB;
    shared->norm_cache[id] = t * K1;
  }
  norm_cache_ = shared->norm_cache.data();
  shared_ = std::move(shared);
}

Bm25Weight::Bm25Weight(Explanation idf_explanation, float average_length)
    : Bm25Weight(std::optional<Explanation>(idf_explanation), idf_explanation.value(), average_length) {}

Bm25Weight Bm25Weight::for_one_term(uint64_t doc_freq, uint64_t total_num_docs, float average_length) {
  return Bm25Weight(explained_idf(doc_freq, total_num_docs), average_length);
}

Bm25Weight Bm25Weight::for_one_term_unexplained(uint64_t doc_freq, uint64_t total_num_docs, float average_length) {
  return Bm25Weight(std::nullopt, idf(doc_freq, total_num_docs), average_length);
}

Result<Bm25Weight> Bm25Weight::for_terms(const Bm25StatisticsProvider& statistics, std::span<const Term> terms) {
  if (terms.empty()) panic("Bm25 requires at least one term");
  const Field field = terms.front().field();
  for (const Term& term : terms) {
    if (term.field() != field) panic("All terms must belong to the same field.");
  }

  SEVRIK_TRY_ASSIGN(total_num_tokens, statistics.total_num_tokens(field));
  SEVRIK_TRY_ASSIGN(total_num_docs, statistics.total_num_docs());
  const float average_length = static_cast<float>(total_num_tokens) / static_cast<float>(total_num_docs);

  if (terms.size() == 1) {
    SEVRIK_TRY_ASSIGN(doc_freq, statistics.doc_freq(terms.front()));
    return for_one_term(doc_freq, total_num_docs, average_length);
  }
  float idf_sum = 0.0f;
  for (const Term& term : terms) {
    SEVRIK_TRY_ASSIGN(doc_freq, statistics.doc_freq(term));
    idf_sum = idf_sum + idf(doc_freq, total_num_docs);
  }
  return Bm25Weight(Explanation("idf", idf_sum), average_length);
}

Bm25Weight Bm25Weight::boost_by(float boost) const {
  Bm25Weight boosted = *this;
  boosted.weight_ = weight_ * boost;
  return boosted;
}

Explanation Bm25Weight::explain(uint8_t fieldnorm_id, uint32_t term_freq) const {
  const auto tf = static_cast<float>(term_freq);
  Explanation freq("freq / (freq + k1 * (1 - b + b * dl / avgdl))", tf_factor(fieldnorm_id, term_freq));
  freq.add_detail(Explanation("freq, occurrences of term within document", tf));
  freq.add_detail(Explanation("k1, term saturation parameter", K1));
  freq.add_detail(Explanation("b, length normalization parameter", B));
  freq.add_detail(Explanation("dl, length of field", static_cast<float>(id_to_fieldnorm(fieldnorm_id))));
  freq.add_detail(Explanation("avgdl, average length of field", average_length()));

  Explanation root("TermQuery, product of...", score(fieldnorm_id, term_freq));
  root.add_detail(Explanation("(K1+1)", kK1PlusOne));
  if (idf_explanation()) root.add_detail(*idf_explanation());
  root.add_detail(std::move(freq));
  return root;
}

}  // namespace sevrik
