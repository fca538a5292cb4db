// BM25: the one-document example to the bit, boosting, the statistics read by for_terms,
// the explanation tree's texts and order, and equal scores on every path.
#include "query/bm25_weight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sevrik {
namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// The one-document index of the example: the field holds one token, the term, once.
// idf = ln(4/3) in single precision, weight = idf × 2.2, score = weight × (1 / 2.2).
constexpr uint32_t kOneDocIdf = 0x3e934b12;     // 0.287682116
constexpr uint32_t kOneDocWeight = 0x3f2205c7;  // 0.632900655
constexpr uint32_t kOneDocScore = 0x3e934b12;   // equal to the idf
constexpr uint32_t kOneDocScoreBoosted = 0x3f134b12;

// Statistics from maps, recording the order in which they were asked.
class MapStatistics final : public Bm25StatisticsProvider {
 public:
  std::map<uint32_t, uint64_t> tokens;
  uint64_t docs = 0;
  std::map<std::string, uint64_t> doc_freqs;  // by term text
  std::optional<SevrikError> tokens_error;
  std::optional<SevrikError> doc_freq_error;
  mutable std::vector<std::string> asked;

  Result<uint64_t> total_num_tokens(Field field) const override {
    asked.push_back("tokens " + std::to_string(field.ordinal));
    if (tokens_error) return fail(*tokens_error);
    return tokens.at(field.ordinal);
  }
  Result<uint64_t> total_num_docs() const override {
    asked.push_back("docs");
    return docs;
  }
  Result<uint64_t> doc_freq(const Term& term) const override {
    const std::string text(term.value_bytes().begin(), term.value_bytes().end());
    asked.push_back("doc_freq " + text);
    if (doc_freq_error) return fail(*doc_freq_error);
    return doc_freqs.at(text);
  }
};

TEST(Bm25Weight, OneDocumentExampleToTheBit) {
  const Bm25Weight bm25 = Bm25Weight::for_one_term(1, 1, 1.0f);
  ASSERT_TRUE(bm25.idf_explanation().has_value());
  EXPECT_EQ(bits(bm25.idf_explanation()->value()), kOneDocIdf);
  EXPECT_EQ(bits(bm25.weight()), kOneDocWeight);
  EXPECT_EQ(bits(bm25.score(1, 1)), kOneDocScore);
  // The norm of id 1 is exactly 1.2, and 1.2 + 1 is exactly 2.2 in single precision.
  EXPECT_EQ(bits(bm25.score(1, 1)), bits(bm25.weight() * (1.0f / 2.2f)));
}

TEST(Bm25Weight, ForTermsReadsTheStatisticsInOrder) {
  MapStatistics stats;
  stats.tokens = {{0, 1}};
  stats.docs = 1;
  stats.doc_freqs = {{"a", 1}};
  const std::vector<Term> terms = {Term::from_field_text(Field(0), "a")};
  auto bm25 = Bm25Weight::for_terms(stats, terms);
  ASSERT_TRUE(bm25.has_value());
  EXPECT_EQ(stats.asked, (std::vector<std::string>{"tokens 0", "docs", "doc_freq a"}));
  EXPECT_EQ(bm25->average_length(), 1.0f);
  EXPECT_EQ(bits(bm25->score(1, 1)), kOneDocScore);
  EXPECT_EQ(bm25->idf_explanation()->description(), "idf, computed as log(1 + (N - n + 0.5) / (n + 0.5))");
}

TEST(Bm25Weight, ForTermsAveragesTokensOverDocuments) {
  MapStatistics stats;
  stats.tokens = {{2, 10}};
  stats.docs = 4;
  stats.doc_freqs = {{"a", 2}};
  auto bm25 = Bm25Weight::for_terms(stats, std::vector<Term>{Term::from_field_text(Field(2), "a")});
  ASSERT_TRUE(bm25.has_value());
  EXPECT_EQ(bm25->average_length(), 2.5f);
  const Bm25Weight direct = Bm25Weight::for_one_term(2, 4, 2.5f);
  for (uint8_t id : {0, 1, 2, 40, 41, 200, 255}) EXPECT_EQ(bits(bm25->score(id, 3)), bits(direct.score(id, 3)));
}

TEST(Bm25Weight, SeveralTermsSumTheirIdfsUnderABareNode) {
  MapStatistics stats;
  stats.tokens = {{0, 30}};
  stats.docs = 10;
  stats.doc_freqs = {{"a", 1}, {"b", 4}, {"c", 10}};
  const std::vector<Term> terms = {Term::from_field_text(Field(0), "a"), Term::from_field_text(Field(0), "b"),
                                   Term::from_field_text(Field(0), "c")};
  auto bm25 = Bm25Weight::for_terms(stats, terms);
  ASSERT_TRUE(bm25.has_value());
  EXPECT_EQ(stats.asked, (std::vector<std::string>{"tokens 0", "docs", "doc_freq a", "doc_freq b", "doc_freq c"}));
  const Explanation idf = *bm25->idf_explanation();
  EXPECT_EQ(idf.description(), "idf");
  EXPECT_TRUE(idf.details().empty());
  float sum = 0.0f;
  for (uint64_t n : {1, 4, 10}) sum = sum + Bm25Weight::for_one_term(n, 10, 3.0f).idf_explanation()->value();
  EXPECT_EQ(bits(idf.value()), bits(sum));
  EXPECT_EQ(bits(bm25->weight()), bits(sum * 2.2f));
}

TEST(Bm25Weight, StatisticsErrorsAreReturnedUnchanged) {
  MapStatistics stats;
  stats.tokens = {{0, 3}};
  stats.docs = 3;
  stats.doc_freqs = {{"a", 1}, {"b", 1}};
  stats.tokens_error = SevrikError(IoError(IoErrorKind::NotFound, "no postings"));
  const std::vector<Term> one = {Term::from_field_text(Field(0), "a")};
  auto failed = Bm25Weight::for_terms(stats, one);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), "An IO error occurred: 'no postings'");
  EXPECT_EQ(stats.asked, (std::vector<std::string>{"tokens 0"}));

  stats.tokens_error.reset();
  stats.doc_freq_error = SevrikError::data_corruption("bad term info");
  stats.asked.clear();
  const std::vector<Term> two = {Term::from_field_text(Field(0), "a"), Term::from_field_text(Field(0), "b")};
  failed = Bm25Weight::for_terms(stats, two);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), SevrikError::Kind::DataCorruption);
  EXPECT_EQ(stats.asked, (std::vector<std::string>{"tokens 0", "docs", "doc_freq a"}));
}

TEST(Bm25WeightDeathTest, BrokenTermListsAndFrequenciesStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MapStatistics stats;
  EXPECT_DEATH((void)Bm25Weight::for_terms(stats, std::vector<Term>{}), "Bm25 requires at least one term");
  const std::vector<Term> mixed = {Term::from_field_text(Field(0), "a"), Term::from_field_text(Field(1), "a")};
  EXPECT_DEATH((void)Bm25Weight::for_terms(stats, mixed), "All terms must belong to the same field.");
  EXPECT_DEATH((void)Bm25Weight::for_one_term(3, 2, 1.0f), "the document frequency 3 exceeds the document count 2");
}

TEST(Bm25Weight, BoostByTwoDoublesScoresButNotTheIdf) {
  const Bm25Weight bm25 = Bm25Weight::for_one_term(1, 1, 1.0f);
  const Bm25Weight boosted = bm25.boost_by(2.0f);
  EXPECT_EQ(bits(boosted.score(1, 1)), kOneDocScoreBoosted);
  for (uint8_t id : {0, 1, 7, 64, 255}) {
    for (uint32_t tf : {1u, 2u, 100u}) EXPECT_EQ(boosted.score(id, tf), 2.0f * bm25.score(id, tf));
  }
  EXPECT_EQ(bits(bm25.score(1, 1)), kOneDocScore);  // the original is unchanged

  const Explanation root = boosted.explain(1, 1);
  EXPECT_EQ(bits(root.value()), kOneDocScoreBoosted);
  ASSERT_EQ(root.details().size(), 3u);
  EXPECT_EQ(root.details()[0].value(), 2.2f);
  EXPECT_EQ(bits(root.details()[1].value()), kOneDocIdf);
  EXPECT_EQ(bits(boosted.idf_explanation()->value()), kOneDocIdf);
  EXPECT_EQ(root.details()[2].value(), bm25.explain(1, 1).details()[2].value());
}

// (description, value) of a node's children.
std::vector<std::pair<std::string, float>> children(const Explanation& e) {
  std::vector<std::pair<std::string, float>> out;
  for (const Explanation& child : e.details()) out.emplace_back(child.description(), child.value());
  return out;
}

TEST(Bm25Weight, ExplanationTextsAndOrder) {
  const Bm25Weight bm25 = Bm25Weight::for_one_term(3, 10, 2.5f);
  const Explanation root = bm25.explain(41, 2);
  EXPECT_EQ(root.description(), "TermQuery, product of...");
  EXPECT_EQ(bits(root.value()), bits(bm25.score(41, 2)));
  EXPECT_TRUE(root.context().empty());
  ASSERT_EQ(root.details().size(), 3u);
  EXPECT_EQ(root.details()[0].description(), "(K1+1)");
  EXPECT_EQ(root.details()[0].value(), 2.2f);
  EXPECT_TRUE(root.details()[0].details().empty());

  const Explanation& idf = root.details()[1];
  EXPECT_EQ(idf.description(), "idf, computed as log(1 + (N - n + 0.5) / (n + 0.5))");
  EXPECT_EQ(children(idf), (std::vector<std::pair<std::string, float>>{{"n, number of docs containing this term", 3.0f},
                                                                       {"N, total number of docs", 10.0f}}));

  const Explanation& freq = root.details()[2];
  EXPECT_EQ(freq.description(), "freq / (freq + k1 * (1 - b + b * dl / avgdl))");
  EXPECT_EQ(bits(freq.value() * bm25.weight()), bits(root.value()));
  EXPECT_EQ(children(freq), (std::vector<std::pair<std::string, float>>{
                                {"freq, occurrences of term within document", 2.0f},
                                {"k1, term saturation parameter", 1.2f},
                                {"b, length normalization parameter", 0.75f},
                                {"dl, length of field", 42.0f},
                                {"avgdl, average length of field", 2.5f},
                            }));
  for (const Explanation& node : {idf, freq}) EXPECT_TRUE(node.context().empty());
}

TEST(Bm25Weight, WithoutIdfExplanationTheTreeHasTwoChildren) {
  const Bm25Weight unexplained = Bm25Weight::for_one_term_unexplained(3, 10, 2.5f);
  EXPECT_FALSE(unexplained.idf_explanation().has_value());
  const Explanation root = unexplained.explain(5, 1);
  ASSERT_EQ(root.details().size(), 2u);
  EXPECT_EQ(root.details()[0].description(), "(K1+1)");
  EXPECT_EQ(root.details()[1].description(), "freq / (freq + k1 * (1 - b + b * dl / avgdl))");
}

TEST(Bm25Weight, EveryPathGivesTheSameBits) {
  for (const auto& [n, total, avg] : std::vector<std::tuple<uint64_t, uint64_t, float>>{
           {1, 1, 1.0f}, {3, 10, 2.5f}, {1, 3'183, 913.7f}, {3'183, 3'183, 17.0f}, {0, 5, 0.3f}}) {
    const Bm25Weight explained = Bm25Weight::for_one_term(n, total, avg);
    const Bm25Weight unexplained = Bm25Weight::for_one_term_unexplained(n, total, avg);
    const Bm25Weight by_new(*explained.idf_explanation(), avg);
    const float upper = explained.upper_bound();
    EXPECT_EQ(bits(upper), bits(explained.weight()));
    for (size_t id = 0; id < kNumFieldnormIds; ++id) {
      for (uint32_t tf : {1u, 2u, 3u, 17u, 255u, 100'000u}) {
        const float s = explained.score(static_cast<uint8_t>(id), tf);
        ASSERT_EQ(bits(s), bits(unexplained.score(static_cast<uint8_t>(id), tf)));
        ASSERT_EQ(bits(s), bits(by_new.score(static_cast<uint8_t>(id), tf)));
        ASSERT_EQ(bits(s), bits(explained.explain(static_cast<uint8_t>(id), tf).value()));
        // A bound for every document whose term count fits its field length.
        if (tf <= FIELD_NORMS_TABLE[id]) {
          ASSERT_LE(s, upper) << "id " << id << " tf " << tf;
        }
      }
    }
  }
}

TEST(Bm25Weight, TheNormCacheFollowsTheStatedOrder) {
  // Scores reveal each cache entry: score(i, 1) = weight × (1 / (norm[i] + 1)). Norm tables
  // are kept per average: more averages than a thread keeps, met twice over and in
  // another order, each get their own norms (0.3f and its neighbour are told apart).
  std::vector<float> averages = {1.0f, 2.5f, 913.7f, 0.3f, std::nextafter(0.3f, 1.0f)};
  for (int i = 0; i < 80; ++i) averages.push_back(3.0f + static_cast<float>(i) / 4.0f);
  std::vector<float> twice = averages;
  twice.insert(twice.end(), averages.rbegin(), averages.rend());
  for (float avg : twice) {
    const Bm25Weight bm25 = Bm25Weight::for_one_term(1, 2, avg);
    for (size_t id = 0; id < kNumFieldnormIds; ++id) {
      float t = static_cast<float>(FIELD_NORMS_TABLE[id]) * 0.75f;
      t = t / avg;
      t = t + 0.25f;
      const float norm = t * 1.2f;
      ASSERT_EQ(bits(bm25.score(static_cast<uint8_t>(id), 1)), bits(bm25.weight() * (1.0f / (norm + 1.0f))));
    }
  }
}

TEST(Bm25Weight, ATermInEveryDocumentStillScoresAboveZero) {
  const Bm25Weight bm25 = Bm25Weight::for_one_term(1'000, 1'000, 12.0f);
  const float idf = bm25.idf_explanation()->value();
  EXPECT_GT(idf, 0.0f);
  EXPECT_EQ(bits(idf), bits(std::log(0.5f / 1'000.5f + 1.0f)));
  EXPECT_GT(bm25.score(12, 1), 0.0f);
}

// A field without counted tokens (a field without norms may store 0) has an average length
// of 0, an index without documents 0 / 0: either would make the norms infinite or NaN,
// every score 0 or NaN and every bound NaN. The model scores them as the model without
// statistics does, with an average of 1.
TEST(Bm25Weight, AnAverageLengthOf0OrNotANumberIsScoredAs1) {
  const struct {
    const char* name;
    uint64_t tokens;
    uint64_t docs;
  } cases[] = {
      {"no tokens", 0, 4},
      {"no documents", 0, 0},
      {"tokens without documents", 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MapStatistics stats;
    stats.tokens = {{0, c.tokens}};
    stats.docs = c.docs;
    stats.doc_freqs = {{"a", 0}};
    auto bm25 = Bm25Weight::for_terms(stats, std::vector<Term>{Term::from_field_text(Field(0), "a")});
    ASSERT_TRUE(bm25.has_value());
    EXPECT_EQ(bm25->average_length(), 1.0f);
    const Bm25Weight as_one = Bm25Weight::for_one_term(0, c.docs, 1.0f);
    for (const uint8_t id : {uint8_t{0}, uint8_t{1}, uint8_t{40}, uint8_t{255}}) {
      for (const uint32_t tf : {1u, 7u, kMaxFieldnorm}) {
        EXPECT_EQ(bits(bm25->score(id, tf)), bits(as_one.score(id, tf))) << "id " << +id << ", tf " << tf;
        EXPECT_TRUE(std::isfinite(bm25->score(id, tf)));
        EXPECT_GT(bm25->score(id, tf), 0.0f);
        EXPECT_TRUE(std::isfinite(bm25->block_bound(id, tf)));
      }
    }
    EXPECT_EQ(bits(bm25->upper_bound()), bits(as_one.upper_bound()));
    // A segment that stores 0 tokens, bounded as one whose average is 1.
    const Bm25Weight segment = bm25->for_segment_with_norms(0, 4);
    EXPECT_TRUE(std::isfinite(segment.upper_bound()));
    EXPECT_GE(segment.upper_bound(), segment.score(255, kMaxFieldnorm));
    EXPECT_TRUE(std::isfinite(segment.block_bound(0, 3)));
    EXPECT_EQ(bm25->explain(1, 1).value(), bm25->score(1, 1));
  }
}

// The old bound, score(255, 2,013,265,944), against the shapes it misses, and the bounds
// that replace it: every score a document of the segment can get stays at or under them.
TEST(Bm25WeightBounds, HoldForLongOneWordFieldsAndFieldsWithoutNorms) {
  for (const float average : {0.7f, 2.5f, 17.0f, 300.0f}) {
    SCOPED_TRACE(::testing::Message() << "average " << average);
    const Bm25Weight model = Bm25Weight::for_one_term(40, 10'000, average);
    const float old_bound = model.score(255, Bm25Weight::kUpperBoundTermFreq);
    // Without field norms every document is scored as id 1: a term count above about a third
    // of the average beats the old bound, never the weight.
    EXPECT_GT(model.score(1, static_cast<uint32_t>(average) + 3), old_bound);
    for (uint32_t tf : {1u, 7u, 1'000u, 4'000'000'000u}) ASSERT_LE(model.score(1, tf), model.upper_bound());
    // With field norms: a document nearly all one word, just shorter than the next id's
    // length, beats the old bound once lengths pass a few averages.
    for (const uint64_t segment_tokens : {uint64_t{30}, uint64_t{5'000}, uint64_t{90'000'000}, uint64_t{9'000'000'000}}) {
      const Bm25Weight bounded = model.for_segment_with_norms(segment_tokens, 1'000);
      ASSERT_GE(bounded.upper_bound(), old_bound);
      bool beats_old = false;
      for (size_t id = 1; id < kNumFieldnormIds; ++id) {
        const uint64_t next = id + 1 < kNumFieldnormIds ? FIELD_NORMS_TABLE[id + 1] : uint64_t{1} << 32;
        // Documents of this id: up to its longest length, or up to S times above the
        // segment's own length.
        const uint64_t most = FIELD_NORMS_TABLE[id] <= segment_tokens ? next - 1 : std::min(segment_tokens, next - 1);
        for (const uint64_t tf : {most, most - most / 3, (most + FIELD_NORMS_TABLE[id]) / 2}) {
          if (tf == 0) continue;
          const float s = bounded.score(static_cast<uint8_t>(id), static_cast<uint32_t>(tf));
          beats_old = beats_old || s > old_bound;
          ASSERT_LE(s, bounded.upper_bound()) << "id " << id << " tf " << tf << " segment " << segment_tokens;
        }
      }
      if (segment_tokens > 100 * average) EXPECT_TRUE(beats_old) << "segment " << segment_tokens;
    }
  }
}

// A block's stored pair is its best document under the norms of the segment that wrote
// it; under the index's average it may not be, and the block bound still holds.
TEST(Bm25WeightBounds, BlockBoundsHoldUnderAnotherAverage) {
  std::mt19937 rng(3);
  for (const auto& [segment_average, index_average] :
       std::vector<std::pair<float, float>>{{40.0f, 3.0f}, {3.0f, 40.0f}, {12.0f, 12.0f}, {1.5f, 800.0f}}) {
    const uint32_t docs = 1'000;
    const auto tokens = static_cast<uint64_t>(segment_average * docs);
    const Bm25Weight writer = Bm25Weight::for_one_term_unexplained(128, docs, static_cast<float>(tokens) / docs);
    const Bm25Weight model = Bm25Weight::for_one_term(500, 20'000, index_average).for_segment_with_norms(tokens, docs);
    for (int block = 0; block < 300; ++block) {
      std::vector<std::pair<uint8_t, uint32_t>> pairs;
      for (int i = 0; i < 128; ++i) {
        const auto length = static_cast<uint32_t>(1 + rng() % (rng() % 2 == 0 ? 8 : 400));
        pairs.emplace_back(fieldnorm_to_id(length), static_cast<uint32_t>(1 + rng() % length));
      }
      size_t best = 0;
      for (size_t i = 1; i < pairs.size(); ++i) {
        if (!(writer.tf_factor(pairs[i].first, pairs[i].second) < writer.tf_factor(pairs[best].first, pairs[best].second))) best = i;
      }
      const float bound = model.block_bound(pairs[best].first, pairs[best].second);
      for (const auto& [id, tf] : pairs) {
        ASSERT_LE(model.score(id, tf), bound) << "averages " << segment_average << ", " << index_average << " block " << block;
      }
      if (segment_average == index_average) EXPECT_EQ(bound, model.score(pairs[best].first, pairs[best].second));
    }
  }
}

}  // namespace
}  // namespace sevrik
