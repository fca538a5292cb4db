/*
 * Checks an append-only byte list whose blocks live in a memory arena, each followed by a 4-byte
 * link to the next. A short-lived writer ties a list to the arena and appends raw bytes or
 * variable-length integers; reading follows the links from the first block. The list itself keeps
 * the position between writers, so many lists can grow in turn in one arena, and each must be used
 * with the arena it was written to.
 */
#include "stacker/expull.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "common/vint.h"

namespace sevrik {
namespace {

std::vector<uint8_t> content(const ExpUnrolledLinkedList& list, const MemoryArena& arena) {
  std::vector<uint8_t> out;
  list.read_to_end(arena, out);
  return out;
}

std::vector<uint8_t> iota_bytes(size_t n, uint8_t start = 0) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

TEST(ExpUnrolledLinkedListTest, EmptyListHasNoBlock) {
  MemoryArena arena;
  ExpUnrolledLinkedList list;
  EXPECT_TRUE(list.is_empty());
  // The number is that of the last block taken. Block b holds 2 to the power b bytes, so 2 lets
  // the first real block be number 3 with 8 bytes.
  EXPECT_EQ(list.block_num(), 2);
  EXPECT_EQ(list.remaining_cap(), 0);
  EXPECT_TRUE(content(list, arena).empty());
  // Appending nothing must not take a block from the arena.
  ASSERT_TRUE(ExpUnrolledLinkedListWriter(list, arena).extend_from_slice({}));
  EXPECT_TRUE(list.is_empty());
}

TEST(ExpUnrolledLinkedListTest, FirstBlockHoldsEightBytesThenTheNextIsChainedAfterIt) {
  MemoryArena arena;
  ExpUnrolledLinkedList list;
  const auto first = iota_bytes(8, 1);
  ASSERT_TRUE(ExpUnrolledLinkedListWriter(list, arena).extend_from_slice(first));
  EXPECT_EQ(list.block_num(), 3);
  // The full block gets no successor yet; the next one is allocated only when another byte
  // arrives.
  EXPECT_EQ(list.remaining_cap(), 0);
  // Block 3 took 8 + 4 bytes at the start of the arena; its link is still zero.
  EXPECT_EQ(arena.read<uint32_t>(ArenaAddr::new_addr(0, 8)), 0u);

  ASSERT_TRUE(ExpUnrolledLinkedListWriter(list, arena).extend_from_slice(std::vector<uint8_t>{9}));
  EXPECT_EQ(list.block_num(), 4);
  EXPECT_EQ(list.remaining_cap(), 15);
  // Block 4 (16 + 4 bytes) follows at offset 12, and its address sits right after block 3.
  EXPECT_EQ(arena.read<uint32_t>(ArenaAddr::new_addr(0, 8)), ArenaAddr::new_addr(0, 12).raw());
  EXPECT_EQ(arena.slice(ArenaAddr::new_addr(0, 12), 1)[0], 9);
  EXPECT_EQ(content(list, arena), iota_bytes(9, 1));
}

TEST(ExpUnrolledLinkedListTest, BlocksDoubleUpTo32KiB) {
  MemoryArena arena;
  ExpUnrolledLinkedList list;
  // Blocks 3..14 hold 8 + 16 + ... + 16384 = 32760 bytes; blocks 15, 16, 17 hold 32768 each.
  size_t total = 0;
  for (uint32_t b = 3; b <= 17; ++b) {
    // Capacity doubles with the block number until 2 to the power 15, then stays at 32,768.
    EXPECT_EQ(ExpUnrolledLinkedList::block_capacity(b), b < 15 ? 1u << b : 32768u);
    total += ExpUnrolledLinkedList::block_capacity(b);
  }
  EXPECT_EQ(total, 32760u + 3 * 32768u);
  std::vector<uint8_t> data(total);
  std::mt19937 rng(5);
  for (auto& byte : data) byte = static_cast<uint8_t>(rng());
  ASSERT_TRUE(ExpUnrolledLinkedListWriter(list, arena).extend_from_slice(data));
  EXPECT_EQ(list.block_num(), 17);
  // The data fills block 17 to the last byte, so the single byte added below must open block 18
  // and leave 32,767 free.
  EXPECT_EQ(list.remaining_cap(), 0);
  EXPECT_EQ(content(list, arena), data);
  ASSERT_TRUE(ExpUnrolledLinkedListWriter(list, arena).extend_from_slice(std::vector<uint8_t>{1}));
  EXPECT_EQ(list.block_num(), 18);
  EXPECT_EQ(list.remaining_cap(), 32767);
}

TEST(ExpUnrolledLinkedListTest, InterleavedListsAcrossPagesReadBackInOrder) {
  // Many lists written in small random pieces share the arena, so their blocks interleave
  // and cross page boundaries.
  MemoryArena arena;
  std::vector<ExpUnrolledLinkedList> lists(50);
  std::vector<std::vector<uint8_t>> expected(lists.size());
  std::mt19937 rng(11);
  for (int step = 0; step < 40000; ++step) {
    const size_t i = rng() % lists.size();
    // A new writer for each step shows that the position is kept in the list and not lost with the
    // writer.
    ExpUnrolledLinkedListWriter writer(lists[i], arena);
    if (rng() % 2 == 0) {
      // The random shift spreads the values over all sizes, so encodings from one to five bytes
      // occur. Unshifted values would nearly always need five.
      const uint32_t v = rng() >> (rng() % 32);
      ASSERT_TRUE(writer.write_u32_vint(v));
      VInt::serialize_into_vec(v, expected[i]);
    } else {
      std::vector<uint8_t> piece(rng() % 100);
      for (auto& byte : piece) byte = static_cast<uint8_t>(rng());
      ASSERT_TRUE(writer.extend_from_slice(piece));
      expected[i].insert(expected[i].end(), piece.begin(), piece.end());
    }
  }
  EXPECT_GT(arena.num_pages(), 1u);
  for (size_t i = 0; i < lists.size(); ++i) EXPECT_EQ(content(lists[i], arena), expected[i]) << i;
}

TEST(ExpUnrolledLinkedListTest, VIntsAreTheEngineEncoding) {
  MemoryArena arena;
  ExpUnrolledLinkedList list;
  auto writer = list.writer(arena);
  // The lowest seven bits come first and the high bit marks the last byte, the opposite of the
  // sstable encoding. 300 is 2 * 128 + 44, which gives 0x2C and then 0x82.
  for (uint32_t v : {0u, 127u, 128u, 300u, 0xFFFFFFFFu}) ASSERT_TRUE(writer.write_u32_vint(v));
  EXPECT_EQ(content(list, arena),
            (std::vector<uint8_t>{0x80, 0xFF, 0x00, 0x81, 0x2C, 0x82, 0x7F, 0x7F, 0x7F, 0x7F, 0x8F}));
}

TEST(ExpUnrolledLinkedListTest, AFullArenaIsAnError) {
  MemoryArena arena;
  while (arena.num_pages() < MemoryArena::kMaxNumPages) ASSERT_TRUE(arena.add_page(MemoryArena::kPageSize - 20));
  ExpUnrolledLinkedList list;
  ExpUnrolledLinkedListWriter writer(list, arena);
  // Blocks 3 (12 bytes) fits in the last page's 20 free bytes; block 4 (20 bytes) does not.
  ASSERT_TRUE(writer.extend_from_slice(iota_bytes(8)));
  // The first block is full, so even three bytes need a new one. The page has 20 - 12 = 8 bytes
  // left and the arena has reached its page limit.
  auto full = writer.extend_from_slice(iota_bytes(3, 8));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind(), SevrikError::Kind::InternalError);
  // The failed append must leave the earlier bytes readable and add none of its own.
  EXPECT_EQ(content(list, arena), iota_bytes(8));
}

}  // namespace
}  // namespace sevrik
