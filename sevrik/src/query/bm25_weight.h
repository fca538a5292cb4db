// Bm25Weight: the BM25 model of one term (or of the terms of one phrase) in one search.
//
// It is computed once when a query becomes a weight, from whole-index statistics, and
// copied into every segment's scorer. Every score of the engine — plain loops, unions,
// block-max pruning, the block-max data written with the postings — comes from `score`,
// so equal inputs give bit-identical scores on every path.
//
// All arithmetic is single precision in this exact order (do not reorder or fuse it):
//
//   idf         = logf( (f32(N - n) + 0.5) / (f32(n) + 0.5) + 1.0 )     n ≤ N, N - n in u64
//   weight      = idf × 2.2 [× boost]
//   norm[i]     = (((f32(length(i)) × 0.75) / avgdl) + 0.25) × 1.2       i = fieldnorm id
//   score(i,tf) = weight × (f32(tf) / (norm[i] + f32(tf)))
//
// with k1 = 1.2, b = 0.75, 1 - b = 0.25 and k1 + 1 = 2.2 as literals, N the documents of
// the index, n those containing the term, avgdl the field's tokens per document and
// length(i) the fieldnorm scale (fieldnorm/fieldnorm_table.h).
//
// Example: one document whose field holds the one term once (N = n = 1, avgdl = 1,
// fieldnorm id 1): idf = ln(4/3), norm[1] = 1.2, score(1, 1) = idf × 2.2 × (1 / 2.2).
//
// Copies are cheap: the idf explanation and the norm table, which depend only on the
// statistics, are built once and shared read-only by every copy (each segment's scorer
// holds one); a copy owns only its weight.
//
// Thread safety: a value; the part copies share is immutable, so copies may be used on
// any threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "common/error.h"
#include "fieldnorm/fieldnorm_table.h"
#include "query/bm25_statistics_provider.h"
#include "query/explanation.h"
#include "schema/term.h"

namespace sevrik {

class Bm25Weight {
 public:
  static constexpr float K1 = 1.2f;
  static constexpr float B = 0.75f;
  static constexpr float kOneMinusB = 0.25f;
  static constexpr float kK1PlusOne = 2.2f;
  // The term frequency of the upper bound: the longest length of the fieldnorm scale.
  static constexpr uint32_t kUpperBoundTermFreq = kMaxFieldnorm;

  // The weight of `terms` (at least one, all of one field) from the statistics, read in
  // this order: the field's token count, the document count, then each term's document
  // frequency. One term gets the full idf explanation (for_one_term); several terms get
  // the sum of their idfs under a bare "idf" node. Statistics errors are returned as
  // they are. An empty list or terms of different fields stop the process.
  static Result<Bm25Weight> for_terms(const Bm25StatisticsProvider& statistics, std::span<const Term> terms);

  // The weight of one term of `doc_freq` documents among `total_num_docs`, with the idf
  // explanation "idf, computed as …" and its children n and N. doc_freq above
  // total_num_docs stops the process.
  static Bm25Weight for_one_term(uint64_t doc_freq, uint64_t total_num_docs, float average_length);
  // The same weight without the idf explanation (for block-max data at indexing time).
  static Bm25Weight for_one_term_unexplained(uint64_t doc_freq, uint64_t total_num_docs, float average_length);

  // weight = idf_explanation.value() × 2.2; the norm cache from `average_length`.
  Bm25Weight(Explanation idf_explanation, float average_length);

  // A copy whose weight is multiplied by `boost`; the idf explanation keeps its value.
  Bm25Weight boost_by(float boost) const;

  // The score of a document whose field has fieldnorm id `fieldnorm_id` and holds the
  // term `term_freq` times.
  float score(uint8_t fieldnorm_id, uint32_t term_freq) const {
    return weight_ * tf_factor(fieldnorm_id, term_freq);
  }
  // The term-frequency factor of `score`, tf / (norm[fieldnorm_id] + tf): score is
  // weight() times it. The postings serializer picks each block's best document with it.
  float tf_factor(uint8_t fieldnorm_id, uint32_t term_freq) const {
    const auto tf = static_cast<float>(term_freq);
    return tf / (norm_cache_[fieldnorm_id] + tf);
  }
  // A score no document can exceed: score(255, kUpperBoundTermFreq).
  float upper_bound() const { return score(static_cast<uint8_t>(kNumFieldnormIds - 1), kUpperBoundTermFreq); }

  // The tree of `score`'s computation (texts in query/explanation.h).
  Explanation explain(uint8_t fieldnorm_id, uint32_t term_freq) const;

  float weight() const { return weight_; }
  float average_length() const { return shared_->average_length; }
  const std::optional<Explanation>& idf_explanation() const { return shared_->idf_explanation; }

 private:
  // What every copy of one model shares.
  struct Shared {
    std::optional<Explanation> idf_explanation;
    std::array<float, kNumFieldnormIds> norm_cache{};
    float average_length = 0.0f;
  };

  Bm25Weight(std::optional<Explanation> idf_explanation, float idf, float average_length);

  std::shared_ptr<const Shared> shared_;
  const float* norm_cache_ = nullptr;  // shared_->norm_cache, read on every score
  float weight_ = 0.0f;
};

}  // namespace sevrik
