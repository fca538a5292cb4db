#include "query/bm25_weight.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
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

// x (≥ 0) raised by 2^-20 and rounded up to f32 (see the header).
float padded_up(double x) {
  const double padded = x * (1.0 + 0x1p-20);
  float f = static_cast<float>(padded);
  if (static_cast<double>(f) < padded) {
    // The next float up: one unit in the last place for a finite f ≥ 0.
    f = f >= 0.0f ? std::bit_cast<float>(std::bit_cast<uint32_t>(f) + 1) : std::nextafter(f, std::numeric_limits<float>::infinity());
  }
  return f;
}

// A bound of tf / (norm + tf) over every term count up to `max_tf`.
float factor_bound(double norm, uint64_t max_tf) {
  const auto t = static_cast<double>(static_cast<float>(max_tf));
  return padded_up(t / (norm + t));
}

// The most times a document of fieldnorm id `id` holds a term: its field is shorter than
// the next id's length.
uint64_t max_term_freq(size_t id) {
  return id + 1 < kNumFieldnormIds ? FIELD_NORMS_TABLE[id + 1] - 1 : std::numeric_limits<uint32_t>::max();
}

// The ids of the fieldnorm scale fall in runs over which a document's most occurrences are
// its length plus one step less one: ids 0 … 39 (step 1) and, for k = 0 … 26, ids 40 + 8k …
// 47 + 8k (step 2^(k+1)); id 255 (up to u32 max occurrences) stands alone. Over a run,
// f(i, T(i)) = T / (0.3 + 0.9 L / A + T) with T = L + step - 1 is monotone in L (the sign of
// its derivative is that of 0.3 - 0.9 (step - 1) / A), so its largest value is at one end.
size_t run_start(size_t id) { return id < 40 ? 0 : 40 + (id - 40) / 8 * 8; }

// The average length scores are computed with: the field's own when it is a positive
// number, else 1, the average of the model built without statistics. A field that has
// documents but no counted tokens (0), or an index without documents (0 / 0), would make
// every norm infinite or NaN, every score 0 or NaN and every block bound NaN.
float scoring_average(float average_length) {
  return std::isfinite(average_length) && average_length > 0.0f ? average_length : 1.0f;
}

}  // namespace

std::shared_ptr<const Bm25Weight::NormTable> Bm25Weight::build_norm_table(float average_length) {
  auto table = std::make_shared<NormTable>();
  table->average_length = average_length;
  for (size_t id = 0; id < kNumFieldnormIds; ++id) {
    float t = static_cast<float>(FIELD_NORMS_TABLE[id]) * B;
    t = t / average_length;
    t = t + kOneMinusB;
    table->norm[id] = t * K1;
  }
  auto bound_of = [&](size_t id) { return factor_bound(table->norm[id], max_term_freq(id)); };
  // The largest factor bound of the ids up to each run's last id (39, 47, …, 247, 254) and
  // up to 255.
  std::array<float, kNumFieldnormIds> up_to{};
  float best = 0.0f;
  for (size_t start = 0; start < kNumFieldnormIds - 1;) {
    const size_t end = start == 0 ? 39 : std::min<size_t>(start + 7, kNumFieldnormIds - 2);
    best = std::max({best, bound_of(start), bound_of(end)});
    up_to[end] = best;
    start = end + 1;
  }
  up_to[kNumFieldnormIds - 1] = std::max(best, bound_of(kNumFieldnormIds - 1));
  // Through id m: the runs below m's, then m's own run from its start to m (monotone again).
  for (size_t top = 0; top + 1 < kNumFieldnormIds; ++top) {
    const size_t start = run_start(top);
    const float below = start == 0 ? 0.0f : up_to[start - 1];
    table->factor_bound_through[top] = std::max({below, bound_of(start), bound_of(top)});
  }
  table->factor_bound_through[kNumFieldnormIds - 1] = up_to[kNumFieldnormIds - 1];
  const auto max_tf = static_cast<float>(kUpperBoundTermFreq);
  table->old_bound_factor = max_tf / (table->norm[kNumFieldnormIds - 1] + max_tf);
  return table;
}

std::shared_ptr<const Bm25Weight::NormTable> Bm25Weight::norm_table(float average_length) {
  // The tables of the last averages this thread met, replaced in turn: enough for the
  // index-wide and the per-segment averages of a few fields over many segments. Averages
  // are told apart by their bits (they are positive and finite here).
  constexpr size_t kRecent = 64;
  struct Recent {
    std::array<uint32_t, kRecent> keys{};
    std::array<std::shared_ptr<const NormTable>, kRecent> tables;
    size_t next = 0;
  };
  thread_local Recent recent;
  const auto key = std::bit_cast<uint32_t>(average_length);
  for (size_t i = 0; i < kRecent; ++i) {
    if (recent.keys[i] == key && recent.tables[i]) return recent.tables[i];
  }
  auto table = build_norm_table(average_length);
  recent.keys[recent.next] = key;
  recent.tables[recent.next] = table;
  recent.next = (recent.next + 1) % kRecent;
  return table;
}

Bm25Weight::Bm25Weight(IdfSource source, float idf, float average_length)
    : norms_(norm_table(scoring_average(average_length))),
      norm_cache_(norms_->norm.data()),
      weight_(idf * kK1PlusOne),
      bound_(weight_),
      idf_source_(source),
      idf_(idf) {}

Bm25Weight::Bm25Weight(Explanation idf_explanation, float average_length)
    : Bm25Weight(IdfSource::Given, idf_explanation.value(), average_length) {
  given_idf_ = std::make_shared<const Explanation>(std::move(idf_explanation));
}

Bm25Weight Bm25Weight::for_one_term(uint64_t doc_freq, uint64_t total_num_docs, float average_length) {
  Bm25Weight weight(IdfSource::OneTerm, idf(doc_freq, total_num_docs), average_length);
  weight.doc_freq_ = doc_freq;
  weight.total_num_docs_ = total_num_docs;
  return weight;
}

Bm25Weight Bm25Weight::for_one_term_unexplained(uint64_t doc_freq, uint64_t total_num_docs, float average_length) {
  return Bm25Weight(IdfSource::None, idf(doc_freq, total_num_docs), average_length);
}

std::optional<Explanation> Bm25Weight::idf_explanation() const {
  switch (idf_source_) {
    case IdfSource::None:
      return std::nullopt;
    case IdfSource::OneTerm:
      return explained_idf(doc_freq_, total_num_docs_);
    case IdfSource::Sum:
      return Explanation("idf", idf_);
    case IdfSource::Given:
      return *given_idf_;
  }
  return std::nullopt;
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
  return Bm25Weight(IdfSource::Sum, idf_sum, average_length);
}

Bm25Weight Bm25Weight::boost_by(float boost) const {
  Bm25Weight boosted = *this;
  boosted.weight_ = weight_ * boost;
  boosted.bound_ = boosted.weight_ * bound_factor_;
  return boosted;
}


Bm25Weight Bm25Weight::for_segment_with_norms(uint64_t segment_tokens, uint32_t segment_norm_docs) const {
  Bm25Weight bounded = *this;
  const uint8_t top = segment_tokens >= kMaxFieldnorm ? static_cast<uint8_t>(kNumFieldnormIds - 1)
                                                      : fieldnorm_to_id(static_cast<uint32_t>(segment_tokens));
  float factor = norms_->factor_bound_through[top];
  if (top + 1u < kNumFieldnormIds) factor = std::max(factor, factor_bound(norm_cache_[top + 1], segment_tokens));
  bounded.bound_factor_ = std::min(std::max(factor, norms_->old_bound_factor), 1.0f);
  bounded.bound_ = weight_ * bounded.bound_factor_;

  // The average the segment's blocks were written under, computed as the writer does (both
  // averages are positive and finite).
  const float segment_average =
      scoring_average(static_cast<float>(segment_tokens) / static_cast<float>(segment_norm_docs));
  const float average = average_length();
  if (segment_average != average) {
    bounded.block_norms_ = norm_table(segment_average);
    bounded.block_rho_ = std::min(1.0, static_cast<double>(segment_average) / static_cast<double>(average));
  }
  return bounded;
}

float Bm25Weight::shifted_block_bound(uint8_t fieldnorm_id, uint32_t term_freq) const {
  // The norm the writer had for the id.
  const float segment_norm = block_norms_->norm[fieldnorm_id];
  const float factor = std::min(factor_bound(block_rho_ * segment_norm, term_freq), bound_factor_);
  return weight_ * factor;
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
  if (auto idf_node = idf_explanation()) root.add_detail(std::move(*idf_node));
  root.add_detail(std::move(freq));
  return root;
}

}  // namespace sevrik
