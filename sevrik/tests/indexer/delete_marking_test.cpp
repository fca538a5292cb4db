/*
 * Checks how a run over queued deletes clears bits of an alive set, up to a target opstamp. In
 * each test a cursor is taken, deletes are pushed, and mark_deleted_documents walks the cursor
 * while a fake matcher reports the documents that each delete hits. The cursor has to be taken
 * before the pushes are published, since it sees only what comes after it. The alive set, the
 * cursor's final position and the list of operations run then show what was applied.
 */
#include "indexer/delete_marking.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace sevrik {
namespace {

// Each operation's matches, keyed by its opstamp (the test's stand-in for its target).
struct Matches {
  std::map<uint64_t, std::vector<uint32_t>> by_opstamp;
  std::vector<uint64_t> ran;
  // The returned callback holds a pointer to this object, so the object must stay alive and in
  // place while the callback is in use.
  ForEachMatch callback() {
    return [this](const DeleteOperation& op, const std::function<void(uint32_t)>& on_match) -> Result<void> {
      // Recorded before the lookup, so an operation whose target fails still appears in `ran`.
      ran.push_back(op.opstamp);
      if (!by_opstamp.contains(op.opstamp)) return std::unexpected(SevrikError::internal_error("no such target"));
      for (uint32_t doc : by_opstamp.at(op.opstamp)) on_match(doc);
      return {};
    };
  }
};

DeleteOperation op(uint64_t opstamp) { return DeleteOperation{.opstamp = opstamp, .target = nullptr}; }

std::vector<uint32_t> members(const BitSet& set) {
  std::vector<uint32_t> out;
  for (uint32_t v = 0; v < set.max_value(); ++v) {
    if (set.contains(v)) out.push_back(v);
  }
  return out;
}

TEST(DeleteMarkingTest, OperationDeletesOnlyOlderDocuments) {
  DeleteQueue queue;
  DeleteCursor cursor = queue.cursor();
  queue.push(op(5));
  queue.push(op(7));  // after the target: not applied yet
  Matches matches{.by_opstamp = {{5, {0, 1, 2}}, {7, {0, 1, 2}}}, .ran = {}};
  // Documents 0 and 1 (opstamps 3 and 4) are older than delete 5 and go; document 2 (opstamp 6) is
  // newer and stays, although the delete matches it.
  const std::vector<uint64_t> doc_opstamps{3, 4, 6};
  BitSet alive = BitSet::with_max_value_and_full(3);
  auto changed = mark_deleted_documents(alive, cursor, 6, std::span<const uint64_t>(doc_opstamps), matches.callback());
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(*changed);
  EXPECT_EQ(members(alive), (std::vector<uint32_t>{2}));
  EXPECT_EQ(alive.len(), 1u);
  EXPECT_EQ(matches.ran, (std::vector<uint64_t>{5}));
  // The cursor rests on the first operation beyond the target, so a later call with a higher
  // target can resume at 7.
  ASSERT_NE(cursor.get(), nullptr);
  EXPECT_EQ(cursor.get()->opstamp, 7u);
}

TEST(DeleteMarkingTest, WithoutDocumentOpstampsEveryMatchGoes) {
  DeleteQueue queue;
  DeleteCursor cursor = queue.cursor();
  queue.push(op(5));
  queue.push(op(8));
  Matches matches{.by_opstamp = {{5, {1}}, {8, {1, 3}}}, .ran = {}};
  BitSet alive = BitSet::with_max_value_and_full(4);
  // The target is inclusive: delete 8 runs with target 8.
  auto changed = mark_deleted_documents(alive, cursor, 8, std::nullopt, matches.callback());
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(*changed);
  EXPECT_EQ(members(alive), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(alive.len(), 2u);  // document 1 counted once
  EXPECT_EQ(cursor.get(), nullptr);
}

TEST(DeleteMarkingTest, NothingChangesWhenNoOlderDocumentMatches) {
  DeleteQueue queue;
  DeleteCursor cursor = queue.cursor();
  queue.push(op(2));
  Matches matches{.by_opstamp = {{2, {0}}}, .ran = {}};
  const std::vector<uint64_t> doc_opstamps{3};
  BitSet alive = BitSet::with_max_value_and_full(1);
  // Comparing the result with `false` also fails on an error, since an error never equals a value.
  EXPECT_EQ(mark_deleted_documents(alive, cursor, 9, std::span<const uint64_t>(doc_opstamps), matches.callback()),
            false);
  EXPECT_EQ(alive.len(), 1u);
  // An empty queue runs nothing at all.
  DeleteCursor empty = DeleteQueue().cursor();
  EXPECT_EQ(mark_deleted_documents(alive, empty, 9, std::nullopt, matches.callback()), false);
  // Still one entry, from the first call: the second added none.
  EXPECT_EQ(matches.ran, (std::vector<uint64_t>{2}));
}

TEST(DeleteMarkingTest, TargetErrorIsReturnedAtOnce) {
  DeleteQueue queue;
  DeleteCursor cursor = queue.cursor();
  queue.push(op(4));
  queue.push(op(5));
  Matches matches{.by_opstamp = {{5, {0}}}, .ran = {}};  // the target of 4 fails
  BitSet alive = BitSet::with_max_value_and_full(2);
  auto changed = mark_deleted_documents(alive, cursor, 9, std::nullopt, matches.callback());
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error().text(), "no such target");
  // Operation 5 has a target that would match, yet it is not run after the failure of 4.
  EXPECT_EQ(matches.ran, (std::vector<uint64_t>{4}));
  EXPECT_EQ(alive.len(), 2u);
}

}  // namespace
}  // namespace sevrik
