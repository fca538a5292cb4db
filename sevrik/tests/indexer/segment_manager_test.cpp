/*
 * Exercises how SegmentManager moves entries between its uncommitted and committed registers, and
 * how MergeInventory tracks running merges. New segments enter as uncommitted through add_segment,
 * commit replaces the contents of both registers, and start_merge and end_merge work on ids that
 * must lie together in one register. The fixture shares one segment inventory and one delete queue
 * among the entries of a test, and captures log output so that the warnings of a refused merge can
 * be compared exactly. Merge operations are followed through the lifetime of their handles.
 */
#include "indexer/segment_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/log.h"
#include "indexer/merge_operation.h"
#include "segment_meta_fixture.h"
#include "tests/log_capture.h"

namespace sevrik {
namespace {

class SegmentManagerTest : public ::testing::Test {
 protected:
  SegmentMeta meta(uint32_t max_doc, uint32_t deleted = 0) {
    return testing::tracked_segment(*inventory_, max_doc, deleted);
  }
  // A segment with an id of its own on each call, so a test that needs to find the entry again
  // must keep it or its id.
  SegmentEntry entry(uint32_t max_doc = 10) { return SegmentEntry(meta(max_doc), queue_.cursor(), std::nullopt); }
  static std::vector<SegmentId> ids_of(const std::vector<SegmentEntry>& entries) {
    std::vector<SegmentId> out;
    for (const auto& e : entries) out.push_back(e.segment_id());
    return out;
  }
  // Puts ids in a fixed order so that two lists can be compared as sets where the order inside a
  // register is not part of the contract.
  static std::vector<SegmentId> sorted(std::vector<SegmentId> ids) {
    std::ranges::sort(ids);
    return ids;
  }

  std::shared_ptr<SegmentMetaInventory> inventory_ = SegmentMetaInventory::make();
  DeleteQueue queue_;
  testing::LogCapture logs_;
};

TEST_F(SegmentManagerTest, EntriesListUncommittedFirst) {
  const SegmentMeta c1 = meta(5);
  const SegmentMeta c2 = meta(6);
  SegmentManager manager = SegmentManager::from_segments({c1, c2}, queue_.cursor());
  const SegmentEntry u1 = entry();
  const SegmentEntry u2 = entry();
  manager.add_segment(u1);
  manager.add_segment(u2);
  const auto ids = ids_of(manager.segment_entries());
  ASSERT_EQ(ids.size(), 4u);
  // The first two places belong to the uncommitted register and the last two to the committed one;
  // within a pair either order is accepted.
  EXPECT_EQ(sorted({ids[0], ids[1]}), sorted({u1.segment_id(), u2.segment_id()}));
  EXPECT_EQ(sorted({ids[2], ids[3]}), sorted({c1.id(), c2.id()}));

  // The ids passed in are those already being merged. One is taken from each register, which
  // leaves c2 and u1.
  const auto [committed, uncommitted] = manager.get_mergeable_segments({c1.id(), u2.segment_id()});
  ASSERT_EQ(committed.size(), 1u);
  EXPECT_EQ(committed[0].id(), c2.id());
  ASSERT_EQ(uncommitted.size(), 1u);
  EXPECT_EQ(uncommitted[0].id(), u1.segment_id());
}

TEST_F(SegmentManagerTest, LaterEntryWithTheSameIdReplacesTheFirst) {
  const SegmentMeta first = meta(5);
  // The result has the same id as first but different delete data, so the two metas can be told
  // apart after one has replaced the other.
  auto second = first.with_delete_meta(2, 3);
  ASSERT_TRUE(second.has_value());
  SegmentManager manager = SegmentManager::from_segments({first, *second}, queue_.cursor());
  manager.add_segment(SegmentEntry(first, queue_.cursor(), std::nullopt));
  manager.add_segment(SegmentEntry(*second, queue_.cursor(), std::nullopt));
  const auto entries = manager.segment_entries();
  // Replacement works within a register: the id was given twice to each, and one entry remains in
  // both.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].meta(), *second);
  EXPECT_EQ(entries[1].meta(), *second);
}

TEST_F(SegmentManagerTest, StartMergeKeepsTheOrderOfTheIds) {
  SegmentManager manager = SegmentManager::from_segments({}, queue_.cursor());
  std::vector<SegmentId> ids;
  for (int i = 0; i < 6; ++i) {
    auto e = entry();
    ids.push_back(e.segment_id());
    manager.add_segment(std::move(e));
  }
  // Reversing makes the requested order differ from the order of insertion, so returning entries
  // in the order they were added would fail.
  std::ranges::reverse(ids);
  auto entries = manager.start_merge(ids);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(ids_of(*entries), ids);
  // An empty request is not an error; it succeeds with no entries.
  EXPECT_TRUE(manager.start_merge({}).value().empty());
}

TEST_F(SegmentManagerTest, MergeAcrossRegistersIsRefused) {
  const SegmentMeta committed = meta(5);
  SegmentManager manager = SegmentManager::from_segments({committed}, queue_.cursor());
  const SegmentEntry uncommitted = entry();
  manager.add_segment(uncommitted);
  // The first list takes one id from each register and the second holds an id known to neither.
  // Both get the same error, since in neither case does a single register contain the whole list.
  for (const auto& ids : {std::vector<SegmentId>{committed.id(), uncommitted.segment_id()},
                          std::vector<SegmentId>{SegmentId::generate_random()}}) {
    auto result = manager.start_merge(ids);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), SevrikError::Kind::InvalidArgument);
    EXPECT_EQ(result.error().text(), "Merge operation sent for segments that are not all uncommitted or committed.");
  }
  // A refused merge leaves both registers as they were.
  EXPECT_EQ(manager.segment_entries().size(), 2u);
}

TEST_F(SegmentManagerTest, EndMergeReplacesInTheRegisterItCameFrom) {
  const SegmentMeta c1 = meta(5);
  const SegmentMeta c2 = meta(6);
  SegmentManager manager = SegmentManager::from_segments({c1, c2}, queue_.cursor());
  const SegmentEntry u1 = entry();
  const SegmentEntry u2 = entry();
  manager.add_segment(u1);
  manager.add_segment(u2);

  const SegmentEntry merged_committed = entry(11);
  // The result names the register in which the old ids were found, and the merged entry goes into
  // that one.
  EXPECT_EQ(manager.end_merge({c1.id(), c2.id()}, merged_committed), RegisterKind::Committed);
  // All merged segments were empty: the old ids only go.
  EXPECT_EQ(manager.end_merge({u1.segment_id(), u2.segment_id()}, std::nullopt), RegisterKind::Uncommitted);
  const auto entries = manager.segment_entries();
  EXPECT_EQ(ids_of(entries), (std::vector<SegmentId>{merged_committed.segment_id()}));
  EXPECT_EQ(manager.committed_segment_metas().size(), 1u);
  // The capture has been running since the fixture was built, so this covers the whole test:
  // merges that succeed log nothing.
  EXPECT_TRUE(logs_.records().empty());
}

TEST_F(SegmentManagerTest, EndMergeAfterRemoveAllSegmentsIsRefusedWithWarnings) {
  const SegmentMeta c1 = meta(5);
  SegmentManager manager = SegmentManager::from_segments({c1}, queue_.cursor());
  manager.add_segment(entry());
  manager.remove_all_segments();
  // Clearing the manager while a merge is running makes its source ids unknown by the time it
  // ends. The merged entry is then discarded and not added, as the empty list of entries below
  // shows.
  auto result = manager.end_merge({c1.id()}, entry(4));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), SevrikError::Kind::InvalidArgument);
  EXPECT_EQ(result.error().text(),
            "The segments that were merged could not be found in the SegmentManager. This is not necessarily a bug, "
            "and can happen after a rollback for instance.");
  EXPECT_TRUE(manager.segment_entries().empty());
  const auto records = logs_.records();
  // The first warning lists the requested ids and the contents of both registers, which are empty
  // after the removal; the second states the failure.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, log::Level::Warn);
  EXPECT_EQ(records[0].target, "sevrik::indexer::segment_manager");
  EXPECT_EQ(records[0].message,
            "segment_ids: [Seg(\"" + c1.id().short_uuid_string() + "\")], committed_ids: [], uncommitted_ids []");
  EXPECT_EQ(records[1].level, log::Level::Warn);
  EXPECT_EQ(records[1].target, "sevrik::indexer::segment_manager");
  EXPECT_EQ(records[1].message, "couldn't find segment in SegmentManager");
}

TEST_F(SegmentManagerTest, CommitAndEmptySegments) {
  // Two ways to have no alive documents: four out of four deleted, and no documents to begin with.
  // The third segment keeps one of its four.
  const SegmentMeta all_deleted = meta(4, 4);
  const SegmentMeta empty = meta(0);
  const SegmentMeta alive = meta(4, 3);
  SegmentManager manager = SegmentManager::from_segments({}, queue_.cursor());
  manager.add_segment(entry());
  manager.commit({SegmentEntry(all_deleted, queue_.cursor(), std::nullopt),
                  SegmentEntry(empty, queue_.cursor(), std::nullopt),
                  SegmentEntry(alive, queue_.cursor(), std::nullopt)});
  EXPECT_EQ(manager.segment_entries().size(), 3u);  // the uncommitted one is gone
  // This call does more than read: it drops committed segments without alive documents from the
  // manager. The count of entries is therefore 3 before it and 1 after it, and swapping the checks
  // would change the result.
  const auto metas = manager.committed_segment_metas();
  ASSERT_EQ(metas.size(), 1u);
  EXPECT_EQ(metas[0], alive);
  EXPECT_EQ(manager.segment_entries().size(), 1u);

  manager.add_segment(entry());
  // Committing an empty list clears both registers: the alive committed segment goes as well as
  // the newly added one.
  manager.commit({});
  EXPECT_TRUE(manager.segment_entries().empty());
}

TEST(MergeInventoryTest, DroppedOperationsLeaveTheInMergeSet) {
  MergeInventory inventory;
  const SegmentId a = SegmentId::generate_random();
  const SegmentId b = SegmentId::generate_random();
  const SegmentId c = SegmentId::generate_random();
  // Held by pointer so that the test decides when the operation is destroyed, which is what takes
  // its ids out of the set.
  auto first = std::make_unique<MergeOperation>(inventory, 7, std::vector<SegmentId>{b, a});
  MergeOperation second(inventory, 9, {c});
  EXPECT_EQ(first->target_opstamp(), 7u);
  EXPECT_EQ(first->segment_ids(), (std::vector<SegmentId>{b, a}));
  EXPECT_EQ(inventory.segments_in_merge(), (std::set<SegmentId>{a, b, c}));
  // The copy is a second handle to the same tracked operation, so a and b stay in the merge set
  // until both handles are gone.
  auto copy = std::make_unique<MergeOperation>(*first);
  first.reset();
  EXPECT_EQ(inventory.segments_in_merge(), (std::set<SegmentId>{a, b, c}));  // a handle is left
  copy.reset();
  EXPECT_EQ(inventory.segments_in_merge(), (std::set<SegmentId>{c}));
  // The inventory lists live operations, and second is the one left.
  EXPECT_EQ(inventory.list().size(), 1u);
}

}  // namespace
}  // namespace sevrik
