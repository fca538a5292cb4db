/*
 * Checks the queue that hands delete operations from writers to any number of cursors. Pushed
 * operations wait until a cursor asks for more, which publishes them as a block that the other
 * cursors then read too. Each cursor keeps its own position, so reading through one takes nothing
 * from another. The tests cover late and copied cursors, skipping, the release of a long chain,
 * and several threads at once.
 */
#include "indexer/delete_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace sevrik {
namespace {

DeleteOperation op(uint64_t opstamp) { return DeleteOperation{.opstamp = opstamp, .target = nullptr}; }

// Reads every operation the cursor can see now, advancing it.
std::vector<uint64_t> drain(DeleteCursor& cursor) {
  std::vector<uint64_t> out;
  // A null result means nothing more for now, not a closed queue: the same cursor can be drained
  // again after later pushes.
  while (const DeleteOperation* current = cursor.get()) {
    out.push_back(current->opstamp);
    cursor.advance();
  }
  return out;
}

TEST(DeleteQueueTest, CursorSeesOnlyWhatIsPublishedAfterIt) {
  DeleteQueue queue;
  DeleteCursor early = queue.cursor();
  for (uint64_t s : {1, 2, 3}) queue.push(op(s));
  EXPECT_EQ(drain(early), (std::vector<uint64_t>{1, 2, 3}));  // publishes them

  DeleteCursor late = queue.cursor();
  // Operations 1 to 3 were published by the drain before this cursor was taken, so it starts
  // behind them.
  EXPECT_FALSE(late.load_block_if_required());
  EXPECT_EQ(late.get(), nullptr);
  // Pushed before the next cursor is taken, but not yet published: both see it.
  queue.push(op(4));
  DeleteCursor latest = queue.cursor();
  queue.push(op(5));
  EXPECT_EQ(drain(late), (std::vector<uint64_t>{4, 5}));
  EXPECT_EQ(drain(latest), (std::vector<uint64_t>{4, 5}));
  EXPECT_EQ(drain(early), (std::vector<uint64_t>{4, 5}));
  EXPECT_FALSE(early.advance());
}

TEST(DeleteQueueTest, CopiedCursorsAdvanceIndependently) {
  DeleteQueue queue;
  DeleteCursor first = queue.cursor();
  for (uint64_t s : {10, 20, 30}) queue.push(op(s));
  ASSERT_TRUE(first.advance());  // past 10
  // The copy takes over the position, here at 20, and from then on moves by itself.
  DeleteCursor second = first;
  EXPECT_EQ(drain(first), (std::vector<uint64_t>{20, 30}));
  EXPECT_EQ(second.get()->opstamp, 20u);
  queue.push(op(40));
  EXPECT_EQ(drain(second), (std::vector<uint64_t>{20, 30, 40}));
  EXPECT_EQ(drain(first), (std::vector<uint64_t>{40}));
}

TEST(DeleteQueueTest, SkipTo) {
  DeleteQueue queue;
  DeleteCursor cursor = queue.cursor();
  for (uint64_t s : {5, 7, 9}) queue.push(op(s));
  cursor.skip_to(3);  // below every opstamp: stays
  EXPECT_EQ(cursor.get()->opstamp, 5u);
  // No operation has opstamp 8, so the cursor lands on the first one not below it, 9.
  cursor.skip_to(8);
  EXPECT_EQ(cursor.get()->opstamp, 9u);
  cursor.skip_to(9);
  EXPECT_EQ(cursor.get()->opstamp, 9u);
  cursor.skip_to(100);  // at the end of what is published
  EXPECT_EQ(cursor.get(), nullptr);
  queue.push(op(101));
  EXPECT_EQ(cursor.get()->opstamp, 101u);
}

TEST(DeleteQueueTest, LongChainIsReleased) {
  DeleteQueue queue;
  // Held by pointer so that it can be destroyed in mid-test, while the queue and the reader live
  // on.
  auto cursor = std::make_unique<DeleteCursor>(queue.cursor());
  DeleteCursor reader = queue.cursor();
  // One block per operation; dropping the first cursor frees nothing the reader needs.
  for (uint64_t s = 0; s < 200'000; ++s) {
    queue.push(op(s));
    ASSERT_TRUE(reader.advance());
  }
  // This cursor never moved, so it still stands before all 200,000 blocks; dropping it must cope
  // with a chain of that length.
  cursor.reset();
  EXPECT_EQ(reader.get(), nullptr);
}

TEST(DeleteQueueTest, ConcurrentWritersAndReaders) {
  DeleteQueue queue;
  constexpr uint64_t kPerWriter = 5'000;
  // Taken before the writers start, so that no reader can miss an operation.
  std::vector<DeleteCursor> cursors{queue.cursor(), queue.cursor(), queue.cursor()};
  std::vector<std::vector<uint64_t>> seen(cursors.size());
  std::vector<std::thread> threads;
  for (uint64_t w = 0; w < 2; ++w) {
    threads.emplace_back([&queue, w] {
      // Writer 0 pushes 0 to 4999 and writer 1 pushes 5000 to 9999, so every opstamp is distinct.
      for (uint64_t i = 0; i < kPerWriter; ++i) queue.push(op(w * kPerWriter + i));
    });
  }
  for (size_t r = 0; r < cursors.size(); ++r) {
    // `r` is captured by value because the loop changes it. Each reader touches only its own
    // cursor and its own list, so the test needs no lock of its own.
    threads.emplace_back([&, r] {
      // Readers stop by count, since a null `get` may only mean that the writers are behind.
      while (seen[r].size() < 2 * kPerWriter) {
        if (const DeleteOperation* current = cursors[r].get()) {
          seen[r].push_back(current->opstamp);
          cursors[r].advance();
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  // Every reader sees every operation once, in one and the same order.
  for (size_t r = 0; r < cursors.size(); ++r) {
    EXPECT_EQ(seen[r], seen[0]);
    // How the two writers interleave is not fixed, so completeness is checked on a sorted copy:
    // entry i must be i, which reveals both losses and duplicates.
    std::vector<uint64_t> sorted = seen[r];
    std::ranges::sort(sorted);
    for (uint64_t i = 0; i < 2 * kPerWriter; ++i) ASSERT_EQ(sorted[i], i);
  }
}

}  // namespace
}  // namespace sevrik
