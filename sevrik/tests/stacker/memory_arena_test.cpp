#include "stacker/memory_arena.h"

#include <gtest/gtest.h>

namespace sevrik {
namespace {

TEST(MemoryArenaTest, AddressesSplitIntoPageAndOffset) {
  const ArenaAddr addr = ArenaAddr::new_addr(3, 17);
  EXPECT_EQ(addr.raw(), (3u << 20) | 17u);
  EXPECT_EQ(addr.page_id(), 3u);
  EXPECT_EQ(addr.offset(), 17u);
  EXPECT_TRUE(ArenaAddr::null().is_null());
  EXPECT_EQ(ArenaAddr::null().raw(), 0xFFFFFFFFu);
}

TEST(MemoryArenaTest, BumpsWithinAPageAndStartsANewPageWhenFull) {
  MemoryArena arena;
  EXPECT_EQ(arena.num_pages(), 1u);
  EXPECT_EQ(arena.mem_usage(), 1048576u);
  EXPECT_EQ(*arena.allocate_space(10), ArenaAddr::new_addr(0, 0));
  EXPECT_EQ(*arena.allocate_space(6), ArenaAddr::new_addr(0, 10));
  // Fill the page up to its last byte exactly.
  EXPECT_EQ(*arena.allocate_space(MemoryArena::kPageSize - 17), ArenaAddr::new_addr(0, 16));
  EXPECT_EQ(*arena.allocate_space(1), ArenaAddr::new_addr(0, MemoryArena::kPageSize - 1));
  EXPECT_EQ(arena.num_pages(), 1u);
  // One more byte does not fit: a new page begins with it.
  EXPECT_EQ(*arena.allocate_space(1), ArenaAddr::new_addr(1, 0));
  // An allocation that does not fit in the rest of page 1 starts page 2; page 1's tail is
  // abandoned and later small allocations go on in page 2.
  EXPECT_EQ(*arena.allocate_space(MemoryArena::kPageSize), ArenaAddr::new_addr(2, 0));
  EXPECT_EQ(*arena.allocate_space(4), ArenaAddr::new_addr(3, 0));
  EXPECT_EQ(*arena.allocate_space(4), ArenaAddr::new_addr(3, 4));
  EXPECT_EQ(arena.mem_usage(), 4u * 1048576u);
}

TEST(MemoryArenaTest, PagesStartZeroedAndValuesAreUnaligned) {
  MemoryArena arena;
  const ArenaAddr a = *arena.allocate_space(MemoryArena::kPageSize - 3);
  const ArenaAddr b = *arena.allocate_space(13);  // on page 1
  EXPECT_EQ(a.page_id(), 0u);
  EXPECT_EQ(b.page_id(), 1u);
  for (uint8_t byte : arena.slice(b, 13)) EXPECT_EQ(byte, 0);
  arena.write_at<uint64_t>(b.offset_by(1), 0x0102030405060708ull);
  EXPECT_EQ(arena.read<uint64_t>(b.offset_by(1)), 0x0102030405060708ull);
  EXPECT_EQ(arena.slice(b, 3)[1], 0x08);  // little-endian
  EXPECT_EQ(arena.slice(b, 3)[2], 0x07);
}

TEST(MemoryArenaTest, AFullArenaIsAnErrorNotACrash) {
  MemoryArena arena;
  for (uint32_t i = 0; i < MemoryArena::kMaxNumPages; ++i) {
    auto addr = arena.allocate_space(MemoryArena::kPageSize);
    ASSERT_TRUE(addr) << i;
    ASSERT_EQ(addr->page_id(), i);
  }
  EXPECT_EQ(arena.num_pages(), 4096u);
  auto full = arena.allocate_space(1);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind(), SevrikError::Kind::InternalError);
  EXPECT_NE(full.error().to_string().find("memory arena is full"), std::string::npos);
  EXPECT_EQ(arena.num_pages(), 4096u);  // unchanged
  // The last address of the last page is still usable.
  const ArenaAddr last = ArenaAddr::new_addr(4095, MemoryArena::kPageSize - 4);
  arena.write_at<uint32_t>(last, 0xCAFEBABE);
  EXPECT_EQ(arena.read<uint32_t>(last), 0xCAFEBABEu);
}

TEST(MemoryArenaTest, AnAllocationLargerThanAPageIsRefused) {
  MemoryArena arena;
  auto too_big = arena.allocate_space(MemoryArena::kPageSize + 1);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().kind(), SevrikError::Kind::InternalError);
  EXPECT_EQ(arena.num_pages(), 1u);
}

}  // namespace
}  // namespace sevrik
