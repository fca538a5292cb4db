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
// the index, n those containing the term, avgdl the field's tokens per document (taken as 1
// when that is 0 or not a number: a field without counted tokens, an index without
// documents) and length(i) the fieldnorm scale (fieldnorm/fieldnorm_table.h).
//
// Example: one document whose field holds the one term once (N = n = 1, avgdl = 1,
// fieldnorm id 1): idf = ln(4/3), norm[1] = 1.2, score(1, 1) = idf × 2.2 × (1 / 2.2).
//
// Bounds. Block-max pruning needs, per term and segment, a score no document exceeds
// (upper_bound) and one per block of postings (block_bound). Writing f(i, tf) for
// tf / (norm[i] + tf) and A for avgdl, norm[i] = 0.3 + 0.9 × length(i) / A up to rounding.
//
//  - score(255, 2,013,265,944), the bound the model used to give, is one only for
//    documents whose term count fits the length of their fieldnorm id. It is not one for a
//    field without field norms (every document is scored with id 1, while its term count
//    can be anything), nor for a document that is nearly all one word and much longer
//    than A: ids round lengths down (length(i) ≤ true length < length(i + 1)), and
//    f(i, tf) beats the old bound once tf − length(i) exceeds about A / 3, which the steps
//    of the scale (an eighth of the length above id 40) allow once lengths pass about 3A.
//  - Without field norms the bound is the weight itself: f < 1, and in f32 too, since
//    tf ≤ fl(norm + tf).
//  - With field norms, a document of id i holds the term at most T(i) = length(i + 1) − 1
//    times (u32 max for id 255), so max over i of f(i, T(i)) bounds every score. A
//    segment also caps the ids: its stored token count S is at least the length of the
//    id of each of its documents, or at least the document's term count (a fresh segment
//    counts the tokens it indexed; a merge that estimates S sums the ids' lengths), so
//    ids above m = the id of S hold the term at most S times. The bound is the larger of
//    the old one (kept where it holds) and max(max over i ≤ m of f(i, T(i)), f(m + 1, S)).
//  - Every such f is evaluated in double at the f32 term count, raised by 2^-20 and
//    rounded up to f32: above any f32 evaluation of the same or a smaller count (each is
//    within a few units in the last place of its exact value, and the exact value grows
//    with tf), and above sums of several terms' scores added in another order.
//  - A block's pair (id b, tf b) is the block's best document by f under the norms of the
//    segment that wrote it (average A_s = S / documents). Its score is a bound when the
//    index's A equals A_s. Otherwise, with ρ = min(1, A_s / A): norm_A(i) ≥ ρ × norm_s(i)
//    for every i (0.3 ≥ 0.3ρ, 0.9/A ≥ 0.9ρ/A_s), so norm_A(j)/tf j ≥ ρ × norm_s(b)/tf b
//    for each document j of the block, and tf b / (ρ × norm_s(b) + tf b) bounds its f.
//
// Copies are cheap. The norm table and the factor bounds derived from it depend only on the
// average length: each thread keeps the tables of the last few averages it met, shared
// read-only by every weight built under them, so a query over an index whose statistics
// have not changed computes neither. The idf explanation is not built with the weight: the
// weight keeps what it is made of (n and N, or the bare idf) and `explain` builds the tree.
// A copy owns its weight and its bounds.
//
// Thread safety: a value; the parts copies share are immutable, so copies may be used on
// any threads at once (the recent tables are kept per thread).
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

  // weight = idf_explanation.value() × 2.2; the norm cache from `average_length` (1 in its
  // place when it is 0 or not finite, here and in every other constructor).
  Bm25Weight(Explanation idf_explanation, float average_length);

  // A copy whose weight is multiplied by `boost`; the idf explanation keeps its value.
  Bm25Weight boost_by(float boost) const;

  // The score of a document whose field has fieldnorm id `fieldnorm_id` and holds the
  // term `term_freq` times.
  //
  // What holds: the average length is positive and finite (0 or not a number is taken as
  // 1, see the constructors), so every norm is finite and at least 0.3 and the
  // term-frequency factor of a matching term (tf ≥ 1) lies in (0, 1). The weight is a
  // finite idf × 2.2 times the product of the boosts above the term: written factors and
  // field boosts are finite and 0 or more (the grammar and the query parser refuse others)
  // and a product of them that is not finite is refused where it is formed (BoostWeight's
  // `scorer`), so the weight lies in [0, ∞] (the largest boosts can still round idf × 2.2
  // times them up to ∞) and so does the score: never NaN and never negative. A boost_by of
  // a negative or not finite factor, which no query text makes, gives up these promises.
  float score(uint8_t fieldnorm_id, uint32_t term_freq) const {
    return weight_ * tf_factor(fieldnorm_id, term_freq);
  }
  // The term-frequency factor of `score`, tf / (norm[fieldnorm_id] + tf): score is
  // weight() times it. The postings serializer picks each block's best document with it.
  float tf_factor(uint8_t fieldnorm_id, uint32_t term_freq) const {
    const auto tf = static_cast<float>(term_freq);
    return tf / (norm_cache_[fieldnorm_id] + tf);
  }
  // A score no document can exceed. For a copy made by for_segment_with_norms, a bound of
  // that segment's documents; otherwise the weight itself, a bound of any document.
  float upper_bound() const { return bound_; }
  // A copy whose bounds hold for a segment that keeps field norms for the field:
  // `segment_tokens` its stored token count, `segment_norm_docs` its field-norm documents
  // (see the header for the maths).
  Bm25Weight for_segment_with_norms(uint64_t segment_tokens, uint32_t segment_norm_docs) const;
  // A score no document of a block exceeds, from the block's stored pair (the fieldnorm id
  // and term frequency of its best document when the block was written).
  float block_bound(uint8_t fieldnorm_id, uint32_t term_freq) const {
    if (block_rho_ < 0.0) [[likely]] return score(fieldnorm_id, term_freq);
    return shifted_block_bound(fieldnorm_id, term_freq);
  }

  // The tree of `score`'s computation (texts in query/explanation.h).
  Explanation explain(uint8_t fieldnorm_id, uint32_t term_freq) const;

  float weight() const { return weight_; }
  float average_length() const { return norms_->average_length; }
  // The idf node of `explain` ("idf, computed as …" with n and N for one term, a bare "idf"
  // for several, the explanation given to the constructor), none for an unexplained
  // weight. Built on each call.
  std::optional<Explanation> idf_explanation() const;

 private:
  // The norms of every fieldnorm id under one average length, and their factor bounds.
  struct NormTable {
    float average_length = 0.0f;
    std::array<float, kNumFieldnormIds> norm{};
    // Entry m: the largest factor bound f(i, T(i)) of the ids 0 … m.
    std::array<float, kNumFieldnormIds> factor_bound_through{};
    // tf_factor(255, kUpperBoundTermFreq), the bound the model used to give.
    float old_bound_factor = 0.0f;
  };
  // How the idf node is made.
  enum class IdfSource : uint8_t { None, OneTerm, Sum, Given };

  Bm25Weight(IdfSource source, float idf, float average_length);
  // The table of `average_length`, from this thread's recent tables or built anew.
  static std::shared_ptr<const NormTable> norm_table(float average_length);
  static std::shared_ptr<const NormTable> build_norm_table(float average_length);
  float shifted_block_bound(uint8_t fieldnorm_id, uint32_t term_freq) const;

  std::shared_ptr<const NormTable> norms_;
  const float* norm_cache_ = nullptr;  // norms_->norm, read on every score
  float weight_ = 0.0f;
  float bound_factor_ = 1.0f;  // upper_bound = weight × this
  float bound_ = 0.0f;
  // The idf node's parts: n and N for OneTerm, the explanation for Given.
  IdfSource idf_source_ = IdfSource::None;
  float idf_ = 0.0f;
  uint64_t doc_freq_ = 0;
  uint64_t total_num_docs_ = 0;
  std::shared_ptr<const Explanation> given_idf_;
  // Blocks written under another average length: ρ and the norms of that average
  // (block_bound); ρ < 0 when the stored pairs are scored as they are.
  double block_rho_ = -1.0;
  std::shared_ptr<const NormTable> block_norms_;
};

}  // namespace sevrik
