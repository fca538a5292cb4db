// Top-document collection: the candidate buffer and its threshold, the per-segment step
// fed by a pruning loop, deletes, errors, and the merge across segments with its order.
#include "collector/top_docs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "../query/list_scorer.h"
#include "collector/top_n_computer.h"
#include "tests/test_seed.h"

namespace sevrik {
namespace {

using testing::ListScorer;
using Fruit = TopDocs::Fruit;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kLowest = std::numeric_limits<float>::lowest();

// A segment whose weight runs the plain pruning loop over `docs`, recording what it
// reported and the thresholds the collector answered.
struct FakeSegment {
  std::vector<std::pair<DocId, float>> docs;
  std::vector<DocId> reported;
  std::vector<float> answers;

  TopDocs::PruningDriver driver() {
    return [this](float threshold, const PruningCallback& callback) -> Result<void> {
      ListScorer scorer(docs);
      for_each_pruning_scorer(scorer, threshold, [&](DocId doc, float score) {
        reported.push_back(doc);
        answers.push_back(callback(doc, score));
        return answers.back();
      });
      return {};
    };
  }
};

Fruit collect(const TopDocs& top, uint32_t ord, FakeSegment& segment, const AliveBitSet* alive = nullptr) {
  auto fruit = top.collect_pruned(ord, alive, segment.driver());
  EXPECT_TRUE(fruit.has_value());
  return fruit ? *fruit : Fruit{};
}

Fruit fruit_of(std::initializer_list<std::tuple<float, uint32_t, uint32_t>> entries) {
  Fruit out;
  for (const auto& [score, ord, doc] : entries) out.emplace_back(score, DocAddress{ord, doc});
  return out;
}

TEST(TopDocsDeathTest, LimitZeroStopsTheProcess) {
  EXPECT_DEATH(TopDocs::with_limit(0), "Limit must be strictly greater than 0\\.");
}

// Limit 2, documents 0…5 scoring 1, 5, 5, 3, 5, 2: the buffer of 4 fills, document 4's
// arrival truncates it to (5, 1) and (5, 2) with threshold 3, and document 5 is no longer
// reported.
TEST(TopDocs, TheLimitTwoExample) {
  FakeSegment segment{{{0, 1}, {1, 5}, {2, 5}, {3, 3}, {4, 5}, {5, 2}}};
  const Fruit fruit = collect(TopDocs::with_limit(2), 0, segment);
  EXPECT_EQ(fruit, fruit_of({{5, 0, 1}, {5, 0, 2}}));
  EXPECT_EQ(segment.reported, (std::vector<DocId>{0, 1, 2, 3, 4}));
  EXPECT_EQ(segment.answers, (std::vector<float>{kLowest, kLowest, kLowest, kLowest, 3.0f}));
}

TEST(TopDocs, FewerMatchesThanTheLimitComeBackBestFirst) {
  FakeSegment segment{{{2, 0.5f}, {7, 2.5f}, {9, 1.5f}}};
  EXPECT_EQ(collect(TopDocs::with_limit(15), 3, segment), fruit_of({{2.5f, 3, 7}, {1.5f, 3, 9}, {0.5f, 3, 2}}));
  FakeSegment again{{{2, 0.5f}, {7, 2.5f}, {9, 1.5f}}};
  EXPECT_EQ(collect(TopDocs::with_limit(1), 0, again), fruit_of({{2.5f, 0, 7}}));
}

TEST(TopDocs, DeletedDocumentsNeverEnterAndLeaveTheThresholdAlone) {
  BitSet alive_bits = BitSet::with_max_value_and_full(10);
  for (uint32_t d : {1, 4, 5}) alive_bits.remove(d);
  const AliveBitSet alive = AliveBitSet::from_bit_set(alive_bits);
  FakeSegment segment{{{0, 1}, {1, 9}, {2, 2}, {3, 3}, {4, 8}, {5, 7}, {6, 4}}};
  const Fruit fruit = collect(TopDocs::with_limit(1), 0, segment, &alive);
  EXPECT_EQ(fruit, fruit_of({{4, 0, 6}}));
  // Documents 0 and 2 fill the buffer of 2; document 3 truncates it (threshold 1); the
  // deleted 1, 4 and 5 are answered with the threshold as it stood.
  EXPECT_EQ(segment.reported, (std::vector<DocId>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(segment.answers, (std::vector<float>{kLowest, kLowest, kLowest, 1, 1, 1, 2}));
}

TEST(TopDocs, TheWeightsErrorIsTheSegmentsResult) {
  const TopDocs top = TopDocs::with_limit(3);
  auto fruit = top.collect_pruned(0, nullptr, [](float, const PruningCallback& callback) -> Result<void> {
    callback(1, 2.0f);
    return fail(SevrikError::data_corruption("broken postings"));
  });
  ASSERT_FALSE(fruit.has_value());
  EXPECT_EQ(fruit.error().to_string(), SevrikError::data_corruption("broken postings").to_string());
}

TEST(TopDocs, EqualScoresAcrossSegmentsComeBySegmentThenDocument) {
  const TopDocs top = TopDocs::with_limit(2);
  EXPECT_EQ(top.merge_fruits({fruit_of({{2.0f, 0, 9}}), fruit_of({{2.0f, 1, 0}})}),
            fruit_of({{2.0f, 0, 9}, {2.0f, 1, 0}}));
  // Whatever the arrival order.
  EXPECT_EQ(top.merge_fruits({fruit_of({{2.0f, 1, 0}}), fruit_of({{2.0f, 0, 9}})}),
            fruit_of({{2.0f, 0, 9}, {2.0f, 1, 0}}));
}

TEST(TopDocs, ALimitAboveTheMatchesReturnsThemAllAcrossSegments) {
  const TopDocs top = TopDocs::with_limit(50);
  FakeSegment s0{{{0, 1.0f}, {4, 3.0f}}};
  FakeSegment s1{{{1, 3.0f}, {2, 2.0f}}};
  FakeSegment s2{{{0, 3.0f}, {8, 1.0f}, {9, 0.25f}}};
  std::vector<Fruit> fruits = {collect(top, 0, s0), collect(top, 1, s1), collect(top, 2, s2)};
  EXPECT_EQ(top.merge_fruits(std::move(fruits)),
            fruit_of({{3.0f, 0, 4}, {3.0f, 1, 1}, {3.0f, 2, 0}, {2.0f, 1, 2}, {1.0f, 0, 0}, {1.0f, 2, 8},
                      {0.25f, 2, 9}}));
}

TEST(TopNComputer, NotANumberSortsAfterEveryRealScoreThenByDocument) {
  TopNComputer<uint32_t> top(10);
  for (auto [score, doc] : std::vector<std::pair<float, uint32_t>>{
           {kNaN, 4}, {1.0f, 9}, {kNaN, 2}, {-std::numeric_limits<float>::infinity(), 7}, {5.0f, 3}, {1.0f, 1}}) {
    top.push(score, doc);
  }
  const auto sorted = std::move(top).into_sorted_vec();
  std::vector<uint32_t> docs;
  for (const auto& c : sorted) docs.push_back(c.doc);
  EXPECT_EQ(docs, (std::vector<uint32_t>{3, 1, 9, 7, 2, 4}));
}

TEST(TopNComputer, ACutoffWithoutARealScoreRefusesNoRealScore) {
  TopNComputer<uint32_t> top(1);
  top.push(1.0f, 0);
  top.push(kNaN, 1);
  top.push(kNaN, 2);  // full: keeps (1.0, 0); the best dropped score is not a number
  ASSERT_TRUE(top.threshold().has_value());
  EXPECT_EQ(*top.threshold(), -std::numeric_limits<float>::infinity());
  top.push(-5.0f, 3);
  EXPECT_EQ(std::move(top).into_sorted_vec().size(), 1u);
}

// Random scores with many ties, random limits and arrival orders, NaN now and then: the
// buffer with its truncations keeps exactly the first `limit` of a full sort, and a
// segment merge gives the first `limit` of the order over all segments.
TEST(TopNComputer, KeepsTheFirstOfAFullSort) {
  std::mt19937_64 rng(sevrik::testing::test_seed());
  for (int round = 0; round < 300; ++round) {
    const size_t limit = 1 + rng() % 40;
    const size_t n = rng() % 400;
    std::vector<ScoredDoc<DocAddress>> all;
    std::vector<Fruit> fruits(1 + rng() % 4);
    for (size_t i = 0; i < n; ++i) {
      const float score = rng() % 50 == 0 ? kNaN : static_cast<float>(rng() % 20) / 4.0f;
      const uint32_t ord = static_cast<uint32_t>(rng() % fruits.size());
      all.push_back({score, DocAddress{ord, static_cast<uint32_t>(i)}});
    }
    std::shuffle(all.begin(), all.end(), rng);
    // Each segment's candidates pass through its own buffer, then the merge.
    std::vector<TopNComputer<uint32_t>> segments;
    for (size_t s = 0; s < fruits.size(); ++s) segments.emplace_back(limit);
    for (const auto& c : all) segments[c.doc.segment_ord].push(c.score, c.doc.doc_id);
    for (size_t s = 0; s < fruits.size(); ++s) {
      for (const auto& c : std::move(segments[s]).into_sorted_vec()) {
        fruits[s].emplace_back(c.score, DocAddress{static_cast<uint32_t>(s), c.doc});
      }
    }
    std::sort(all.begin(), all.end(), comes_before<DocAddress>);
    all.resize(std::min(all.size(), limit));
    const Fruit merged = TopDocs::with_limit(limit).merge_fruits(std::move(fruits));
    ASSERT_EQ(merged.size(), all.size()) << "round " << round;
    for (size_t i = 0; i < all.size(); ++i) {
      ASSERT_EQ(merged[i].second, all[i].doc) << "round " << round << " rank " << i;
      ASSERT_EQ(std::isnan(merged[i].first), std::isnan(all[i].score));
      if (!std::isnan(all[i].score)) ASSERT_EQ(merged[i].first, all[i].score);
    }
  }
}

}  // namespace
}  // namespace sevrik
