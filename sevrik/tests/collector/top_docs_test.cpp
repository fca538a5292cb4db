// Top-document collection: the candidate buffer and its threshold, the per-segment step
// fed by a pruning loop, deletes, errors, the merge across segments with its order, and the
// threshold carried from segment to segment.
#include "collector/top_docs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "../query/list_scorer.h"
#include "../query/test_searcher.h"
#include "collector/top_n_computer.h"
#include "index/segment_reader.h"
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

// With `above`, the pruning loop starts from it and the collector never answers below it;
// without, it starts from the lowest float as before.
TEST(TopDocs, ASegmentCollectedFromAStartingThresholdKeepsItAsAFloor) {
  FakeSegment segment{{{0, 1}, {1, 5}, {2, 5}, {3, 3}, {4, 5}, {5, 2}, {6, 7}, {7, 6}, {8, 8}}};
  const Fruit fruit = *TopDocs::with_limit(2).collect_pruned(4, nullptr, segment.driver(), 4.0f);
  EXPECT_EQ(fruit, fruit_of({{8, 4, 8}, {7, 4, 6}}));
  EXPECT_EQ(segment.reported, (std::vector<DocId>{1, 2, 4, 6, 7, 8}));
  // Document 7 finds the buffer of 4 full: its cutoff, 5, is above the floor.
  EXPECT_EQ(segment.answers, (std::vector<float>{4, 4, 4, 4, 5, 5}));

  BitSet alive_bits = BitSet::with_max_value_and_full(10);
  alive_bits.remove(1);
  const AliveBitSet alive = AliveBitSet::from_bit_set(alive_bits);
  FakeSegment with_deletes{{{0, 1}, {1, 9}, {2, 6}}};
  EXPECT_EQ(*TopDocs::with_limit(1).collect_pruned(0, &alive, with_deletes.driver(), 2.0f), fruit_of({{6, 0, 2}}));
  EXPECT_EQ(with_deletes.answers, (std::vector<float>{2, 2}));  // the deleted 1 answered with the floor
}

// A weight over real segments whose scorer for segment `ord` walks `lists[ord]`, recording
// the threshold each segment's pruning loop started from. With `report_all` its loop reports
// every document, not-a-number scores included (which the usual loop never reports).
class ListWeight final : public Weight {
 public:
  ListWeight(std::span<const SegmentReader> readers, std::vector<std::vector<std::pair<DocId, float>>> lists,
             bool report_all)
      : readers_(readers), lists_(std::move(lists)), report_all_(report_all) {}

  Result<ScorerPtr> scorer(const SegmentReader& reader, float) const override {
    return ScorerPtr(std::make_unique<ListScorer>(lists_[ordinal(reader)]));
  }
  Result<Explanation> explain(const SegmentReader&, DocId) const override {
    return fail(SevrikError::invalid_argument("not explained"));
  }
  Result<void> for_each_pruning(float threshold, const SegmentReader& reader,
                                const PruningCallback& callback) const override {
    starts.push_back(threshold);
    if (!report_all_) return Weight::for_each_pruning(threshold, reader, callback);
    for (const auto& [doc, score] : lists_[ordinal(reader)]) callback(doc, score);
    return {};
  }

  mutable std::vector<float> starts;

 private:
  size_t ordinal(const SegmentReader& reader) const { return static_cast<size_t>(&reader - readers_.data()); }
  std::span<const SegmentReader> readers_;
  std::vector<std::vector<std::pair<DocId, float>>> lists_;
  bool report_all_;
};

// Four committed segments of eight documents each (their text does not matter).
testing::PageIndex four_segments() { return testing::PageIndex(std::vector<testing::Page>(32, {"", "", "page"}), 8); }

// Segments collected in order start from the limit-th best score of the earlier ones, and
// only documents strictly above it are reported: an equal score of a later segment comes
// after the documents already found. Nothing is carried while fewer than limit documents
// were found, nor from a score that is not a number. The result is always that of the
// segments collected apart.
TEST(TopDocs, SegmentsCollectedInOrderCarryTheLimitThBestScore) {
  using List = std::vector<std::pair<DocId, float>>;
  const float just_above_2 = std::nextafter(2.0f, 3.0f);
  struct Case {
    const char* name;
    size_t limit;
    bool report_all;
    std::vector<List> lists;
    std::vector<float> starts;
    Fruit expected;
  };
  const std::vector<Case> cases = {
      {"an equal score stays out, one just above comes in", 2, false,
       {{{0, 3}, {1, 2}}, {{0, 2}, {1, just_above_2}, {2, 1}}, {{0, 2}, {1, 1}}, {{3, 2}}},
       {kLowest, 2, just_above_2, just_above_2},
       fruit_of({{3, 0, 0}, {just_above_2, 1, 1}})},
      {"a later segment's better scores raise it again", 2, false,
       {{{0, 3}, {1, 2}}, {{0, 2.5f}, {1, 2}}, {{0, 2.75f}, {1, 2.5f}}, {{3, 2.75f}}},
       {kLowest, 2, 2.5f, 2.75f},
       fruit_of({{3, 0, 0}, {2.75f, 2, 0}})},
      {"fewer documents than the limit carry nothing", 3, false,
       {{{0, 1}}, {{0, 5}}, {{0, 0.5f}, {1, 4}}, {{0, 1}, {1, 2}}},
       {kLowest, kLowest, kLowest, 1},
       fruit_of({{5, 1, 0}, {4, 2, 1}, {2, 3, 1}})},
      {"a segment without matches changes nothing", 1, false,
       {{{4, 1.5f}}, {}, {{0, 1}, {1, 1.5f}}, {{7, 1.75f}}},
       {kLowest, 1.5f, 1.5f, 1.5f},
       fruit_of({{1.75f, 3, 7}})},
      {"a limit-th best that is not a number carries nothing", 2, true,
       {{{0, 1}, {1, kNaN}}, {{0, 0.5f}}, {{0, kNaN}, {1, 0.25f}}, {{2, 0.75f}}},
       {kLowest, kLowest, 0.5f, 0.5f},
       fruit_of({{1, 0, 0}, {0.75f, 3, 2}})},
      {"negative scores are carried like any other", 1, false,
       {{{0, -3}}, {{0, -4}, {1, -2}}, {{0, -2}}, {{0, -1}}},
       {kLowest, -3, -2, -2},
       fruit_of({{-1, 3, 0}})},
      {"the first segment's limit-th best is carried past the others", 2, false,
       {{{0, 9}, {1, 8}, {2, 7}}, {{0, 1}}, {{0, 8}}, {{0, 8.5f}}},
       {kLowest, 8, 8, 8},
       fruit_of({{9, 0, 0}, {8.5f, 3, 0}})},
  };
  const testing::PageIndex pages = four_segments();
  const testing::TestSearcher searcher(pages.index);
  const std::span<const SegmentReader> readers = searcher.segment_readers();
  ASSERT_EQ(readers.size(), 4u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TopDocs top = TopDocs::with_limit(c.limit);
    const ListWeight weight(readers, c.lists, c.report_all);
    auto carried = top.collect_in_order(weight, readers);
    ASSERT_TRUE(carried.has_value());
    EXPECT_EQ(*carried, c.expected);
    EXPECT_EQ(weight.starts, c.starts);
    std::vector<Fruit> fruits;
    for (uint32_t ord = 0; ord < readers.size(); ++ord) fruits.push_back(*top.collect_segment(weight, ord, readers[ord]));
    EXPECT_EQ(top.merge_fruits(std::move(fruits)), c.expected);
  }
}

// A segment's failure ends the collection with its error, and later segments are not run.
TEST(TopDocs, SegmentsCollectedInOrderStopAtTheFirstFailure) {
  const testing::PageIndex pages = four_segments();
  const testing::TestSearcher searcher(pages.index);
  const std::span<const SegmentReader> readers = searcher.segment_readers();
  ASSERT_EQ(readers.size(), 4u);
  struct Failing final : Weight {
    std::span<const SegmentReader> readers;
    mutable std::vector<size_t> ran;
    Result<ScorerPtr> scorer(const SegmentReader& reader, float) const override {
      const size_t ord = static_cast<size_t>(&reader - readers.data());
      ran.push_back(ord);
      if (ord == 1) return fail(SevrikError::data_corruption("broken postings"));
      return ScorerPtr(std::make_unique<ListScorer>(std::vector<std::pair<DocId, float>>{{0, 1.0f}}));
    }
    Result<Explanation> explain(const SegmentReader&, DocId) const override {
      return fail(SevrikError::invalid_argument("not explained"));
    }
  } weight;
  weight.readers = readers;
  auto carried = TopDocs::with_limit(5).collect_in_order(weight, readers);
  ASSERT_FALSE(carried.has_value());
  EXPECT_EQ(carried.error().to_string(), SevrikError::data_corruption("broken postings").to_string());
  EXPECT_EQ(weight.ran, (std::vector<size_t>{0, 1}));
}

}  // namespace
}  // namespace sevrik
