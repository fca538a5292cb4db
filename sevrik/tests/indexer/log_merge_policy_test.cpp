/*
 * Checks which segments a LogMergePolicy proposes to merge. Segment lists of chosen sizes go into
 * compute_merge_candidates, and the returned candidates are compared by id, including the order of
 * ids inside a candidate. Together the tests pin down a sequence: oversized segments are left out,
 * the rest are ordered by descending max_doc and grouped into levels by the logarithm of their
 * size, and a level becomes a candidate through its segment count or through a high share of
 * deleted documents. The fixture's policy_ keeps its defaults; tests that need other settings
 * change a policy of their own.
 */
#include "indexer/log_merge_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "segment_meta_fixture.h"

namespace sevrik {
namespace {

class LogMergePolicyTest : public ::testing::Test {
 protected:
  SegmentMeta segment(uint32_t max_doc, uint32_t deleted = 0) {
    return testing::tracked_segment(*inventory_, max_doc, deleted);
  }
  std::vector<SegmentMeta> segments(size_t count, uint32_t max_doc) {
    std::vector<SegmentMeta> out;
    for (size_t i = 0; i < count; ++i) out.push_back(segment(max_doc));
    return out;
  }
  static std::vector<SegmentId> ids(const std::vector<SegmentMeta>& metas) {
    std::vector<SegmentId> out;
    for (const auto& m : metas) out.push_back(m.id());
    return out;
  }

  std::shared_ptr<SegmentMetaInventory> inventory_ = SegmentMetaInventory::make();
  LogMergePolicy policy_;
};

TEST_F(LogMergePolicyTest, DebugFormOfTheDefaults) {
  EXPECT_EQ(policy_.debug(),
            "LogMergePolicy { min_num_segments: 8, max_docs_before_merge: 10000000, min_layer_size: 10000, "
            "level_log_size: 0.75, del_docs_ratio_before_merge: 1.0 }");
  LogMergePolicy other;
  other.del_docs_ratio_before_merge = 0.5f;
  other.level_log_size = 1.0;
  EXPECT_EQ(other.debug(),
            "LogMergePolicy { min_num_segments: 8, max_docs_before_merge: 10000000, min_layer_size: 10000, "
            "level_log_size: 1.0, del_docs_ratio_before_merge: 0.5 }");
}

TEST_F(LogMergePolicyTest, NothingToMerge) {
  EXPECT_TRUE(policy_.compute_merge_candidates({}).empty());
  // These segments are one document above the merge limit, so eight of them still give nothing;
  // the seven on the next line are small enough but one short of the minimum count.
  EXPECT_TRUE(policy_.compute_merge_candidates(segments(8, 10'000'001)).empty());
  EXPECT_TRUE(policy_.compute_merge_candidates(segments(7, 1'000)).empty());
}

TEST_F(LogMergePolicyTest, EightSmallSegmentsFormOneCandidate) {
  const auto metas = segments(8, 1'000);
  EXPECT_EQ(policy_.compute_merge_candidates(metas), (std::vector<MergeCandidate>{{ids(metas)}}));
}

TEST_F(LogMergePolicyTest, SixteenSmallSegmentsAreNotSplit) {
  // Sizes differ, but all are below the minimum layer size; equal sizes keep input order.
  std::vector<SegmentMeta> metas;
  // Sizes come in equal pairs, from 100, 100 up to 170, 170.
  for (uint32_t i = 0; i < 16; ++i) metas.push_back(segment(100 + (i / 2) * 10));
  const auto candidates = policy_.compute_merge_candidates(metas);
  ASSERT_EQ(candidates.size(), 1u);
  std::vector<SegmentId> expected;
  // Walks the pairs from the largest down, with the earlier segment first inside a pair: 14, 15,
  // 12, 13 and so on to 0, 1.
  for (int i = 15; i >= 0; i -= 2) {
    expected.push_back(metas[i - 1].id());
    expected.push_back(metas[i].id());
  }
  EXPECT_EQ(candidates[0].segment_ids, expected);
}

TEST_F(LogMergePolicyTest, LevelsOnTheLogScale) {
  // 1 M and 700 k share a level; 500 k starts the next one. Four of each lets a level
  // count be read off with min_num_segments lowered.
  std::vector<SegmentMeta> metas;
  // On a base 2 scale 1 M is about 19.93, 700 k about 19.42 and 500 k about 18.93. The gap is
  // measured from the largest segment of the level: 0.51 stays within 0.75, while 1.0 exceeds it.
  // Measured from its neighbour at 700 k, 500 k would be just 0.49 away and would join the level.
  for (int i = 0; i < 2; ++i) metas.push_back(segment(1'000'000));
  for (int i = 0; i < 2; ++i) metas.push_back(segment(700'000));
  for (int i = 0; i < 3; ++i) metas.push_back(segment(500'000));
  LogMergePolicy policy;
  policy.min_num_segments = 3;
  const auto candidates = policy.compute_merge_candidates(metas);
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].segment_ids, (std::vector<SegmentId>{metas[0].id(), metas[1].id(), metas[2].id(), metas[3].id()}));
  EXPECT_EQ(candidates[1].segment_ids, (std::vector<SegmentId>{metas[4].id(), metas[5].id(), metas[6].id()}));

  policy.min_num_segments = 5;
  EXPECT_TRUE(policy.compute_merge_candidates(metas).empty());
}

TEST_F(LogMergePolicyTest, OversizedSegmentsAreLeftOut) {
  auto metas = segments(8, 1'000);
  // Many documents but mostly deleted: its alive count makes it mergeable again.
  metas.push_back(segment(20'000'000, 15'000'000));
  metas.push_back(segment(20'000'000));
  const auto candidates = policy_.compute_merge_candidates(metas);
  ASSERT_EQ(candidates.size(), 1u);
  // The segment with 5 M alive documents sits on a level of its own, and one segment is below the
  // minimum of eight.
  EXPECT_EQ(candidates[0].segment_ids.size(), 8u);
}

TEST_F(LogMergePolicyTest, DeletedRatioTriggersALevel) {
  const std::vector<SegmentMeta> metas{segment(1'000, 600), segment(900)};
  // With the default ratio of 1.0 the rule never fires.
  EXPECT_TRUE(policy_.compute_merge_candidates(metas).empty());
  LogMergePolicy policy;
  policy.del_docs_ratio_before_merge = 0.5f;
  // 600 of 1,000 deleted is 0.6, above 0.5, so the level qualifies with two segments, and the one
  // without deletes goes along. The order follows max_doc, 1,000 before 900; alive counts of 400
  // and 900 would reverse it.
  EXPECT_EQ(policy.compute_merge_candidates(metas), (std::vector<MergeCandidate>{{ids(metas)}}));
  // Exactly at the ratio is not above it.
  const std::vector<SegmentMeta> at_ratio{segment(1'000, 500), segment(900)};
  EXPECT_TRUE(policy.compute_merge_candidates(at_ratio).empty());
}

TEST_F(LogMergePolicyTest, EmptySegmentCountsAsSmall) {
  LogMergePolicy policy;
  policy.del_docs_ratio_before_merge = 0.0f;
  // max_doc 0: ratio 0, so the rule does not fire for it.
  EXPECT_TRUE(policy.compute_merge_candidates({segment(0)}).empty());
  auto metas = segments(7, 1'000);
  metas.push_back(segment(0));
  // The empty segment is raised to the minimum layer size, which puts it on the same level as the
  // others and makes it the eighth.
  EXPECT_EQ(policy_.compute_merge_candidates(metas), (std::vector<MergeCandidate>{{ids(metas)}}));
}

}  // namespace
}  // namespace sevrik
