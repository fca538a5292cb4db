/*
 * Checks the bit packer against hand-computed bytes, then at word boundaries, then with random
 * values at each accepted width; the tests pack through the fixture's `pack`, which also flushes,
 * and read back by row with a `BitUnpacker` of the same width.
 */
#include "bitpacker/bit_packer.h"

#include <gtest/gtest.h>

#include <random>

#include "pack_fixture.h"

namespace sevrik {
namespace {

using testing::pack;

TEST(BitPackerTest, SmallArrayAndTailReads) {
  const auto bytes = pack({1, 2, 3}, 3);
  // 1 | 2 << 3 | 3 << 6 = 209 = 0xD1; the nine bits need a second byte, which holds just the zero
  // top bit of the 3.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xD1, 0x00}));
  BitUnpacker unpacker(3);
  EXPECT_EQ(unpacker.get(0, bytes), 1u);
  EXPECT_EQ(unpacker.get(1, bytes), 2u);
  EXPECT_EQ(unpacker.get(2, bytes), 3u);
}

TEST(BitPackerTest, WordBoundaries) {
  EXPECT_TRUE(pack({0, 0, 0}, 0).empty());
  EXPECT_EQ(BitUnpacker(0).get(5, {}), 0u);
  EXPECT_EQ(pack(std::vector<uint64_t>(8, 7), 8).size(), 8u);
  // 9 * 7 = 63 bits, rounded up to 8 bytes.
  EXPECT_EQ(pack(std::vector<uint64_t>(9, 7), 7).size(), 8u);
  // A value of width 10 at row 6 straddles the first two words.
  std::vector<uint64_t> values = {1, 2, 3, 4, 5, 6, 1023, 8};
  const auto bytes = pack(values, 10);
  EXPECT_EQ(bytes.size(), 10u);
  BitUnpacker u(10);
  for (uint32_t i = 0; i < values.size(); ++i) EXPECT_EQ(u.get(i, bytes), values[i]);
  const auto wide = pack({uint64_t{1} << 56, UINT64_MAX}, 64);
  EXPECT_EQ(wide.size(), 16u);
  EXPECT_EQ(BitUnpacker(64).get(0, wide), uint64_t{1} << 56);
  EXPECT_EQ(BitUnpacker(64).get(1, wide), UINT64_MAX);
}

TEST(BitPackerTest, RandomRoundTripAtEveryWidth) {
  std::mt19937_64 rng(7);
  for (uint8_t w = 0; w <= 64; ++w) {
    // Widths 57 to 63 are refused by `create`, while 64 is accepted.
    if (w > 56 && w < 64) {
      EXPECT_FALSE(BitUnpacker::create(w));
      continue;
    }
    std::vector<uint64_t> values(300);
    // Shifting a 64-bit value by 64 is undefined, so width 64 gets its mask separately.
    const uint64_t mask = w == 64 ? ~uint64_t{0} : (uint64_t{1} << w) - 1;
    for (auto& v : values) v = rng() & mask;
    const auto bytes = pack(values, w);
    EXPECT_EQ(bytes.size(), (values.size() * w + 7) / 8);
    BitUnpacker u(w);
    for (uint32_t i = 0; i < values.size(); ++i) ASSERT_EQ(u.get(i, bytes), values[i]) << int(w) << " " << i;
    for (uint32_t i = 0; i < values.size(); ++i) {
      if (w <= 56) {
        // This function takes a bit offset, not a row, hence i * w.
        ASSERT_EQ(read_bits_zero_padded(bytes, uint64_t{i} * w, w), values[i]);
      }
    }
  }
  // Reads past the end see zeros.
  EXPECT_EQ(read_bits_zero_padded(std::vector<uint8_t>{0xFF}, 4, 8), 0x0Fu);
  // Bit 800 is in byte 100, wholly past the one-byte input.
  EXPECT_EQ(read_bits_zero_padded(std::vector<uint8_t>{0xFF}, 800, 8), 0u);
}

}  // namespace
}  // namespace sevrik
