// The bit packer as the column codecs use it: every width packed and read back, mixed
// widths in one array, the filtered batch read against a plain filter, and the 2^32-bit
// limit of one array.
#include <gtest/gtest.h>

#include <random>

#include "bitpacker/bit_packer.h"
#include "pack_fixture.h"

namespace sevrik {
namespace {

using testing::pack;

std::vector<uint32_t> brute_force(const BitUnpacker& u, std::span<const uint8_t> data, uint64_t low, uint64_t high,
                                  uint32_t start, uint32_t end) {
  std::vector<uint32_t> rows;
  for (uint32_t r = start; r < end; ++r) {
    const uint64_t v = u.get(r, data);
    if (low <= v && v <= high) rows.push_back(r);
  }
  return rows;
}

uint64_t mask_of(uint8_t w) { return w == 64 ? ~uint64_t{0} : (uint64_t{1} << w) - 1; }

TEST(ColumnBitPackingTest, EveryWidthRoundTripsAndFiltersLikeAPlainLoop) {
  std::mt19937_64 rng(42);
  for (uint8_t w = 0; w <= 64; ++w) {
    if (w > 56 && w < 64) continue;
    for (const size_t n : {size_t{1}, size_t{7}, size_t{40}, size_t{333}}) {
      std::vector<uint64_t> values(n);
      // A small value range makes the filter bounds hit real values.
      const uint64_t spread = rng() % 4 == 0 ? mask_of(w) : std::min<uint64_t>(mask_of(w), 50);
      for (auto& v : values) v = spread == 0 ? 0 : rng() % (spread == ~uint64_t{0} ? spread : spread + 1);
      const auto bytes = pack(values, w);
      ASSERT_EQ(bytes.size(), (n * w + 7) / 8);
      const BitUnpacker u(w);
      for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(u.get(i, bytes), values[i]) << int(w) << " row " << i;
      for (int trial = 0; trial < 30; ++trial) {
        uint32_t start = static_cast<uint32_t>(rng() % (n + 1));
        uint32_t end = static_cast<uint32_t>(rng() % (n + 1));
        if (trial % 5 != 0 && start > end) std::swap(start, end);
        uint64_t low = values[rng() % n];
        uint64_t high = values[rng() % n];
        if (trial % 7 != 0 && low > high) std::swap(low, high);
        std::vector<uint32_t> out = {99, 98, 97};  // stale contents are discarded
        u.get_ids_for_value_range(low, high, start, end, bytes, out);
        ASSERT_EQ(out, brute_force(u, bytes, low, high, start, end))
            << "width " << int(w) << " n " << n << " window " << start << ".." << end << " range " << low << ".."
            << high;
      }
    }
  }
}

TEST(ColumnBitPackingTest, BatchReadEdges) {
  // Width 4, rows 0..99 with value row % 16: windows that use a lead-in, a block run and a
  // tail (5..60), and one read row by row (8..47).
  std::vector<uint64_t> values(100);
  for (size_t i = 0; i < values.size(); ++i) values[i] = i % 16;
  const auto bytes = pack(values, 4);
  const BitUnpacker u(4);
  std::vector<uint32_t> out;
  for (const auto& [start, end] : {std::pair{5u, 60u}, std::pair{8u, 47u}, std::pair{0u, 100u}}) {
    u.get_ids_for_value_range(3, 9, start, end, bytes, out);
    EXPECT_EQ(out, brute_force(u, bytes, 3, 9, start, end));
  }
  // Low above every u32 at width <= 32, or an empty window: nothing.
  out = {1, 2};
  u.get_ids_for_value_range(uint64_t{1} << 32, UINT64_MAX, 0, 100, bytes, out);
  EXPECT_TRUE(out.empty());
  out = {1, 2};
  u.get_ids_for_value_range(0, 15, 50, 50, bytes, out);
  EXPECT_TRUE(out.empty());
  u.get_ids_for_value_range(0, 15, 60, 50, bytes, out);
  EXPECT_TRUE(out.empty());

  // Width 0: every row reads 0.
  const BitUnpacker zero(0);
  zero.get_ids_for_value_range(0, 5, 3, 70, {}, out);
  EXPECT_EQ(out.size(), 67u);
  EXPECT_EQ(out.front(), 3u);
  zero.get_ids_for_value_range(1, 5, 3, 70, {}, out);
  EXPECT_TRUE(out.empty());

  // Width 40: both bounds inclusive.
  const std::vector<uint64_t> wide = {uint64_t{1} << 39, 5, (uint64_t{1} << 39) + 1, 4};
  const auto wide_bytes = pack(wide, 40);
  BitUnpacker(40).get_ids_for_value_range(5, uint64_t{1} << 39, 0, 4, wide_bytes, out);
  EXPECT_EQ(out, (std::vector<uint32_t>{0, 1}));
}

TEST(ColumnBitPackingTest, WindowPastTheDataStops) {
  const auto bytes = pack({1, 2, 3}, 8);
  std::vector<uint32_t> out;
  EXPECT_DEATH(BitUnpacker(8).get_ids_for_value_range(0, 10, 0, 9, bytes, out), "Requested index is out of bounds.");
}

TEST(ColumnBitPackingTest, MixedWidthsInOneArray) {
  // Blocks of 512 values at different widths start on byte boundaries.
  std::vector<std::pair<uint8_t, std::vector<uint64_t>>> blocks;
  std::mt19937_64 rng(3);
  VecWriter out;
  BitPacker packer;
  for (const uint8_t w : {3, 0, 17, 64, 1}) {
    std::vector<uint64_t> vals(512);
    for (auto& v : vals) v = rng() & mask_of(w);
    for (auto v : vals) ASSERT_TRUE(packer.write(v, w, out));
    blocks.emplace_back(w, vals);
  }
  ASSERT_TRUE(packer.flush(out));
  size_t offset = 0;
  for (const auto& [w, vals] : blocks) {
    const auto data = std::span<const uint8_t>(out.bytes()).subspan(offset);
    for (uint32_t j = 0; j < vals.size(); ++j) ASSERT_EQ(BitUnpacker(w).get(j, data), vals[j]);
    offset += 64 * size_t{w};
  }
  EXPECT_EQ(offset, out.size());
}

// A sink that keeps nothing.
class NullSink final : public Write {
 public:
  IoResult<size_t> write(std::span<const uint8_t> buf) override { return buf.size(); }
  IoResult<void> write_all(std::span<const uint8_t>) override { return {}; }
  IoResult<void> flush() override { return {}; }
};

TEST(ColumnBitPackingTest, AnArrayPast2To32BitsIsRefused) {
  NullSink sink;
  BitPacker packer;
  // 2^26 values of 64 bits fill the 2^32 addressable bits exactly.
  for (uint64_t i = 0; i < (uint64_t{1} << 26); ++i) ASSERT_TRUE(packer.write(i, 64, sink));
  auto refused = packer.write(1, 1, sink);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_TRUE(packer.write(0, 0, sink));  // nothing more, nothing wrapped
  ASSERT_TRUE(packer.flush(sink));
  // A flush ends the array: the next one starts from zero bits.
  EXPECT_TRUE(packer.write(1, 1, sink));
}

}  // namespace
}  // namespace sevrik
