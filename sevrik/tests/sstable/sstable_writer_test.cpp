// The table writer's exact bytes.
#include <gtest/gtest.h>

#include <random>

#include "sstable/index.h"
#include "sstable_test_util.h"

namespace sevrik::sstable {
namespace {

using testing::b;
using testing::range_table;
using testing::u64_at;
using testing::void_table;

TEST(SSTableWriterTest, SmallTables) {
  // The end marker comes first, then an fst length of 0, the index offset 4, a term count of 0 and
  // version 3: 32 bytes in all.
  EXPECT_EQ(void_table({}), b({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3,
                               0, 0, 0}));
  // The length word 5 counts the flag byte and four record bytes. Header 0x10 means no shared
  // prefix and one new byte; 0x11 means one shared and one new, so "ab" stores only its "b". The
  // index offset 0x0D is 9 block bytes plus the 4-byte marker.
  EXPECT_EQ(void_table({"a", "ab"}), b({0x05, 0, 0, 0, 0x00, 0x10, 0x61, 0x11, 0x62, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0}));
}

TEST(SSTableWriterTest, KeyHeaders) {
  // p = 3, s = 2: the byte 0x23.
  auto t = void_table({"abc", "abcde"});
  // Records start at offset 5, after the length word and flag byte, as void values take no space.
  EXPECT_EQ(std::vector<uint8_t>(t.begin() + 5, t.begin() + 5 + 6), b({0x30, 'a', 'b', 'c', 0x23, 'd'}));
  // p = 16, s = 1: 01 10 01.
  const std::string k16(16, 'k');
  // A length of 16 no longer fits in four bits, so the byte 01 announces both lengths as separate
  // numbers. Read as a normal header, 01 would mean one shared byte and no new one, which is a
  // prefix of the previous key and cannot occur in increasing order.
  t = void_table({k16, k16 + "z"});
  EXPECT_EQ(std::vector<uint8_t>(t.begin() + 5, t.begin() + 8), b({0x01, 0x00, 0x10}));
  // The offset skips the first record, which is 3 header bytes and 16 key bytes.
  EXPECT_EQ(std::vector<uint8_t>(t.begin() + 5 + 3 + 16, t.begin() + 5 + 3 + 16 + 4), b({0x01, 0x10, 0x01, 'z'}));
  // An empty first key is the header byte 00 alone.
  t = void_table({"", "a"});
  EXPECT_EQ(std::vector<uint8_t>(t.begin() + 5, t.begin() + 8), b({0x00, 0x10, 'a'}));
}

TEST(SSTableWriterTest, RangeValues) {
  const auto t = range_table({{"a", {10, 15}}, {"b", {15, 20}}});
  // Neighbouring ranges share a boundary that is stored once: after the leading 3 come the start
  // 10 and the steps 5 and 5, which give back 10, 15 and 20.
  EXPECT_EQ(std::vector<uint8_t>(t.begin() + 5, t.begin() + 9), b({0x03, 0x0A, 0x05, 0x05}));
  VecWriter out;
  Writer<RangeSSTable> w(out);
  ASSERT_TRUE(w.insert("a", Range{0, 5}));
  // With shared boundaries there is no way to store a hole between 5 and 6, so the writer has to
  // refuse it.
  auto gap = w.insert("b", Range{6, 9});
  ASSERT_FALSE(gap);
  EXPECT_EQ(gap.error().kind(), IoErrorKind::InvalidInput);
}

TEST(SSTableWriterTest, OrderErrors) {
  VecWriter out;
  Writer<VoidSSTable> w(out);
  ASSERT_TRUE(w.insert("ab", {}));
  auto r = w.insert("aa", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Keys should be increasing. ([97, 98] > [97, 97])");
  // An equal key is refused too. The refused "aa" must not become the last key, or "ab" would now
  // be accepted.
  EXPECT_FALSE(w.insert("ab", {}));
  VecWriter out2;
  Writer<VoidSSTable> w2(out2);
  ASSERT_TRUE(w2.insert("", {}));
  // An empty last key has to be told apart from having no last key at all, or this duplicate would
  // get through.
  EXPECT_FALSE(w2.insert("", {}));
}

TEST(SSTableWriterTest, KeyShortening) {
  struct Case {
    std::vector<uint8_t> left, next, want;
  };
  // A shortened key must be no lower than `left` and still below `next`. The first byte that
  // differs is kept, later FF bytes are passed over, and the next lower byte is raised by one and
  // ends the key: abcdef before abx keeps abc, turns d into e and gives abce. If there is no byte
  // to raise, or `left` is a prefix of `next`, the key stays whole.
  const std::vector<Case> cases = {
      {b({'a', 'b', 'c', 'd', 'e', 'f'}), b({'a', 'b', 'x'}), b({'a', 'b', 'c', 'e'})},
      {b({'a', 'b', 0xFF, 0xFF}), b({'a', 'c'}), b({'a', 'b', 0xFF, 0xFF})},
      {b({'a', 'b', 0xFF, 0xFF}), b({'a', 'b', 0xFF, 0xFF, 0x01}), b({'a', 'b', 0xFF, 0xFF})},
      {b({'a', 'b', 0xFF, 0xFF}), b({'b'}), b({'a', 'c'})},
      {b({'a', 'b'}), b({'a', 'b', 'c'}), b({'a', 'b'})},
      {b({'a', 0xFF, 0x10, 0x20}), b({'b'}), b({'a', 0xFF, 0x11})},
  };
  for (const auto& c : cases) {
    SSTableIndexBuilder builder;
    builder.add_block(c.left, Range{0, 10}, 0);
    ASSERT_TRUE(builder.shorten_last_block_key_given_next_key(c.next));
    EXPECT_EQ(builder.blocks().back().last_key, c.want);
  }
  SSTableIndexBuilder builder;
  builder.add_block(b({'b'}), Range{0, 10}, 0);
  // Shortening relies on the order of the two keys, so a next key below the last one is an error
  // and not a no-op.
  auto r = builder.shorten_last_block_key_given_next_key(b({'a'}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "assertion failed: &left[..] < right");
}

// The flag byte and length word of the first block of a table holding one key of
// `key_len` bytes (content = 4 header bytes + the key).
std::pair<uint8_t, uint32_t> first_block(const std::string& key) {
  const auto t = void_table({key});
  return {t[4], uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24};
}

TEST(SSTableWriterTest, CompressionThreshold) {
  // The fixed seed gives the incompressible case the same bytes on each run.
  std::mt19937_64 rng(1);
  auto random_key = [&](size_t n) {
    std::string k(n, '\0');
    for (auto& c : k) c = static_cast<char>(rng());
    return k;
  };
  // 2,048 content bytes: plain without trying zstd (even though it would compress).
  EXPECT_EQ(first_block(std::string(2044, 'z')), std::make_pair(uint8_t{0}, uint32_t{2049}));
  // 2,049 incompressible bytes: tried, not smaller, plain.
  EXPECT_EQ(first_block(random_key(2045)), std::make_pair(uint8_t{0}, uint32_t{2050}));
  // 2,049 compressible bytes: compressed.
  const auto [flag, len] = first_block(std::string(2045, 'z'));
  EXPECT_EQ(flag, 1);
  EXPECT_LT(len, 200u);
  // Reading the key back shows that the flag 1 makes the reader decompress the block.
  auto dict = testing::open_table_bytes<VoidSSTable>(void_table({std::string(2045, 'z')}));
  auto s = dict.range().into_stream();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->advance());
  EXPECT_EQ(s->key().size(), 2045u);
}

TEST(SSTableWriterTest, BlocksAndGroups) {
  // A block closes after the record that takes the keys section past 4,000 bytes.
  {
    // Records of 1 + 15 bytes (p = 0 keeps each header short: distinct first bytes).
    std::vector<std::string> keys;
    // Fifteen is the longest suffix that a one-byte header can describe, which keeps each record
    // at 16 bytes.
    for (int i = 0; i < 250; ++i) keys.push_back(std::string(1, char(i + 1)) + std::string(14, 'x'));
    // 250 records of 16 bytes = exactly 4,000: one open block.
    auto t = void_table(keys);
    auto dict = testing::open_table_bytes<VoidSSTable>(t);
    EXPECT_TRUE(dict.index().is_single_range());
    // This record brings the section to 4,016 bytes, the first total above the limit.
    keys.push_back(std::string(1, char(251)) + std::string(14, 'x'));
    dict = testing::open_table_bytes<VoidSSTable>(void_table(keys));
    // The 251st record closes the first block; nothing is left for a second one.
    EXPECT_TRUE(dict.index().is_single_range());
    keys.push_back(std::string(1, char(252)) + std::string(14, 'x'));
    t = void_table(keys);
    dict = testing::open_table_bytes<VoidSSTable>(t);
    EXPECT_FALSE(dict.index().is_single_range());
    // Two blocks: one group meta with last_index 1.
    const uint64_t fst_len = u64_at(t, t.size() - 28);
    const uint64_t index_offset = u64_at(t, t.size() - 20);
    const uint64_t metas_len = u64_at(t, index_offset + fst_len);
    EXPECT_EQ(metas_len, 36u);
    const auto meta = BlockAddrBlockMetadata::deserialize(t.data() + index_offset + fst_len + 8);
    EXPECT_EQ(meta.last_index, 1);
    EXPECT_EQ(meta.base_ordinal, 0u);
    // The first block kept the record that took it over the limit, so 251 keys come before the
    // second.
    EXPECT_EQ(dict.index().get_block(1)->first_ordinal, 251u);
  }
  // 129 blocks: two group metas, last_index 127 and 0.
  {
    std::vector<std::string> keys;
    // Each record takes over 1,000 bytes even after prefix sharing, so three stay below 4,000 and
    // the fourth closes the block. That makes 129 full blocks of four keys.
    for (int i = 0; i < 129 * 4; ++i) {
      char k[16];
      std::snprintf(k, sizeof k, "%06d", i);
      keys.push_back(std::string(k) + std::string(1000, 'p'));
    }
    const auto t = void_table(keys);
    const uint64_t fst_len = u64_at(t, t.size() - 28);
    const uint64_t index_offset = u64_at(t, t.size() - 20);
    const uint64_t metas_len = u64_at(t, index_offset + fst_len);
    ASSERT_EQ(metas_len, 72u);
    const uint8_t* metas = t.data() + index_offset + fst_len + 8;
    const auto g0 = BlockAddrBlockMetadata::deserialize(metas);
    const auto g1 = BlockAddrBlockMetadata::deserialize(metas + 36);
    // A group holds at most 128 blocks, and last_index is the position of its last block, not a
    // count.
    EXPECT_EQ(g0.last_index, 127);
    EXPECT_EQ(g1.last_index, 0);
    EXPECT_EQ(g0.data_offset, 0u);
    // The second group starts right after the first group's packed bits.
    const uint64_t g0_bits = 127 * (g0.start_width + g0.ordinal_width) + g0.start_width;
    // The group packs 128 start values but only 127 ordinals. Rounding up to whole bytes makes the
    // next group begin on a byte boundary.
    EXPECT_EQ(g1.data_offset, (g0_bits + 7) / 8);
    auto dict = testing::open_table_bytes<VoidSSTable>(t);
    EXPECT_EQ(dict.index().get_block(128)->first_ordinal, 128u * 4);
  }
}

TEST(SSTableWriterTest, GroupEncoding) {
  BlockAddrStoreWriter w;
  ASSERT_TRUE(w.write_block_meta({{0, 100}, 0}));
  ASSERT_TRUE(w.write_block_meta({{100, 250}, 40}));
  ASSERT_TRUE(w.flush_block());
  EXPECT_EQ(w.metas(), b({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x75, 0, 0, 0, 0x28, 0,
                          0, 0, 0x01, 0x06, 0x01, 0x00}));
  EXPECT_EQ(w.packed(), b({0x4F, 0x18}));

  BlockAddrStoreWriter one;
  ASSERT_TRUE(one.write_block_meta({{10, 90}, 0}));
  ASSERT_TRUE(one.flush_block());
  const auto meta = BlockAddrBlockMetadata::deserialize(one.metas().data());
  // For a single block the slope is its whole length, 90 - 10 = 80, and the widths are still 1,
  // not 0.
  EXPECT_EQ(meta.start_slope, 80u);
  EXPECT_EQ(meta.start_width, 1);
  EXPECT_EQ(meta.ordinal_width, 1);
  EXPECT_EQ(one.packed(), b({0x01}));
}

TEST(SSTableWriterTest, VInt) {
  std::vector<uint8_t> out;
  vint::serialize_into_vec(0, out);
  vint::serialize_into_vec(300, out);
  vint::serialize_into_vec(UINT64_MAX, out);
  EXPECT_EQ(out.size(), 1u + 2 + 10);
  EXPECT_EQ(out[0], 0x00);
  // Seven bits go into each byte, lowest first, and the high bit says that more follow: 300 is 2 *
  // 128 + 44, so 0x2C with the high bit set, then 2. The largest 64-bit value needs ten bytes.
  EXPECT_EQ(out[1], 0xAC);
  EXPECT_EQ(out[2], 0x02);
  size_t pos = 0;
  EXPECT_EQ(vint::deserialize(out, pos), 0u);
  EXPECT_EQ(vint::deserialize(out, pos), 300u);
  EXPECT_EQ(vint::deserialize(out, pos), UINT64_MAX);
  EXPECT_EQ(pos, out.size());
  uint8_t small[1];
  // 300 needs two bytes and the buffer has one, so the call answers kMaxLen instead of 2.
  EXPECT_EQ(vint::serialize(300, small), vint::kMaxLen);
}

}  // namespace
}  // namespace sevrik::sstable
