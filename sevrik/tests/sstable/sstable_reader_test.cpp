// Opening tables, lookups and range streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "sstable/index.h"
#include "sstable_test_util.h"

namespace sevrik::sstable {
namespace {

using testing::b;
using testing::collect;
using testing::numbered_keys;
using testing::open_table_bytes;
using testing::str;
using testing::void_table;
using Pairs = std::vector<std::pair<std::string, uint64_t>>;

// With at most one block there is nothing to search, so the index answers each block number with
// the same address. An empty table still holds the 4-byte end marker, hence the range {0, 4}.
TEST(SSTableReaderTest, SmallTables) {
  auto empty = open_table_bytes<VoidSSTable>(void_table({}));
  EXPECT_TRUE(empty.index().is_single_range());
  EXPECT_EQ(empty.index().get_block(0), (BlockAddr{{0, 4}, 0}));
  EXPECT_EQ(empty.num_terms(), 0u);
  auto s = empty.range().into_stream();
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->advance());

  auto two = open_table_bytes<VoidSSTable>(void_table({"a", "ab"}));
  // The range takes in the block and the end marker: 4 bytes of length, 1 flag byte, 4 bytes of
  // records for "a" and "ab" and 4 of marker make 13. There is no block 7, yet a single-range
  // index gives this address for it.
  EXPECT_EQ(two.index().get_block(7), (BlockAddr{{0, 13}, 0}));
  EXPECT_EQ(two.num_terms(), 2u);
  auto t = two.range().into_stream();
  EXPECT_EQ(collect(*t), (Pairs{{"a", 0}, {"ab", 1}}));
  // The star only strips the error layer of the result; the expectation then tests whether the key
  // was found.
  EXPECT_TRUE(*two.get("ab"));
  EXPECT_FALSE(*two.get("b"));
  EXPECT_EQ(*two.term_ord("ab"), 1u);
  std::vector<uint8_t> key;
  EXPECT_TRUE(*two.ord_to_term(1, key));
  EXPECT_EQ(str(key), "ab");
  // Ordinals run from 0 to num_terms() - 1, so 2 is the first one past the end. That is a plain
  // miss, not an error.
  EXPECT_FALSE(*two.ord_to_term(2, key));
}

TEST(SSTableReaderTest, OpenErrors) {
  auto t = void_table({"a"});
  auto bad = t;
  // The last four bytes are the little-endian version, so this turns a 3 into a 4.
  bad[bad.size() - 4] = 4;
  auto r = Dictionary<VoidSSTable>::from_bytes(SharedBytes(bad));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::Other);
  EXPECT_EQ(r.error().message(), "Unsuported sstable version, expected one of [2, 3], found 4");
  // The tail shared by both table versions is 20 bytes: index offset, term count and version. One
  // byte less must be reported as a short read, before the zeros could be taken for a version.
  r = Dictionary<VoidSSTable>::from_bytes(SharedBytes(std::vector<uint8_t>(19, 0)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(r.error().message(), "failed to fill whole buffer");
  // Start again from the good bytes, or the version error from above would hide the one wanted
  // here.
  bad = t;
  bad[bad.size() - 20] = 200;  // index offset beyond the footer
  r = Dictionary<VoidSSTable>::from_bytes(SharedBytes(bad));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(r.error().message(), "SSTable corruption");
}

TEST(SSTableReaderTest, BoundedStreams) {
  const auto keys = numbered_keys(3000);
  auto dict = open_table_bytes<VoidSSTable>(void_table(keys));
  // The bounds below only exercise the choice of a block if the keys fill more than one.
  ASSERT_FALSE(dict.index().is_single_range());
  auto all = dict.range().into_stream();
  const auto everything = collect(*all);
  ASSERT_EQ(everything.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(everything[i], std::make_pair(keys[i], uint64_t(i)));

  auto ge = dict.range().ge(keys[1234]).into_stream();
  EXPECT_EQ(ge->term_ord(), 0u);  // before the first advance, whatever the bound
  ASSERT_TRUE(ge->advance());
  EXPECT_EQ(str(ge->key()), keys[1234]);
  // Ordinals count from the start of the table, not of the stream, so the records skipped on the
  // way to the bound have to be counted too.
  EXPECT_EQ(ge->term_ord(), 1234u);
  auto gt = dict.range().gt(keys[1234]).into_stream();
  ASSERT_TRUE(gt->advance());
  EXPECT_EQ(str(gt->key()), keys[1235]);
  EXPECT_EQ(gt->term_ord(), 1235u);
  auto lt = dict.range().ge(keys[10]).lt(keys[13]).into_stream();
  EXPECT_EQ(collect(*lt), (Pairs{{keys[10], 10}, {keys[11], 11}, {keys[12], 12}}));
  auto le = dict.range().gt(keys[2997]).le(keys[2999]).into_stream();
  EXPECT_EQ(collect(*le), (Pairs{{keys[2998], 2998}, {keys[2999], 2999}}));
}

TEST(SSTableReaderTest, LowerBoundBetweenBlocks) {
  const auto keys = numbered_keys(20000);
  auto dict = open_table_bytes<VoidSSTable>(void_table(keys));
  // For every block boundary, a bound just above the last key of a block starts the stream
  // at the next block's first key with that block's first ordinal.
  size_t boundaries = 0;
  // Block 0 is left out because its first ordinal is 0 and keys[f - 1] would wrap. The loop ends
  // at a missing address or at an ordinal past the last key.
  for (uint64_t blk = 1;; ++blk) {
    const auto addr = dict.index().get_block(blk);
    if (!addr || addr->first_ordinal >= keys.size()) break;
    const uint64_t f = addr->first_ordinal;
    // For example, key00000042! is above key00000042 because it is longer, and below key00000045
    // because the last digit decides first.
    const std::string between = keys[f - 1] + "!";  // above keys[f - 1], below keys[f]
    ASSERT_LT(between, keys[f]);
    auto s = dict.range().ge(between).into_stream();
    EXPECT_EQ(s->term_ord(), 0u);
    ASSERT_TRUE(s->advance());
    EXPECT_EQ(str(s->key()), keys[f]);
    EXPECT_EQ(s->term_ord(), f);
    ++boundaries;
  }
  // Without this the test would also pass if the loop ended on its first round.
  EXPECT_GT(boundaries, 3u);
}

TEST(SSTableReaderTest, PrefixRange) {
  // The explicit lengths keep the zero bytes; built from the bare literal, the string would stop
  // at the first one.
  std::vector<std::string> keys = {"a", std::string("name\0", 5), std::string("name\0x", 6), std::string("name\0zz", 7),
                                   std::string("name\1", 5), "namex", "z"};
  std::sort(keys.begin(), keys.end());
  auto dict = open_table_bytes<VoidSSTable>(void_table(keys));
  // Raising the last byte of the prefix from 0 to 1 gives the exclusive upper bound, so the
  // half-open range holds just the keys that begin with "name" and a zero byte. "namex" sorts
  // above both bounds and stays out.
  auto s = dict.range().ge(std::string("name\0", 5)).lt(std::string("name\1", 5)).into_stream();
  std::vector<std::string> got;
  while (s->advance()) got.push_back(str(s->key()));
  EXPECT_EQ(got, (std::vector<std::string>{std::string("name\0", 5), std::string("name\0x", 6), std::string("name\0zz", 7)}));
}

TEST(SSTableReaderTest, ManyBlocksLookups) {
  std::vector<std::pair<std::string, Range>> entries;
  uint64_t off = 0;
  std::mt19937_64 rng(4);
  for (const auto& k : numbered_keys(40000, "col.")) {
    const uint64_t len = rng() % 1000;
    // Each range must start where the one before it ended, as the range writer refuses a gap.
    entries.emplace_back(k, Range{off, off + len});
    off += len;
  }
  auto dict = open_table_bytes<RangeSSTable>(testing::range_table(entries));
  EXPECT_EQ(dict.num_terms(), entries.size());
  // The stride of 97 samples 413 of the 40000 entries, at shifting positions within their blocks.
  for (size_t i = 0; i < entries.size(); i += 97) {
    ASSERT_EQ(*dict.get(entries[i].first), entries[i].second) << i;
    ASSERT_EQ(*dict.term_ord(entries[i].first), i);
    std::vector<uint8_t> key;
    ASSERT_TRUE(*dict.ord_to_term(i, key));
    ASSERT_EQ(str(key), entries[i].first);
    // The longer key sorts between this entry and the next, so the lookup has to reject a key that
    // only starts with a stored one.
    EXPECT_FALSE(*dict.get(entries[i].first + "x"));
  }
  auto s = dict.range().ge(entries[5000].first).limit(10).into_stream();
  for (size_t i = 5000; i < 5010; ++i) {
    ASSERT_TRUE(s->advance());
    // Values must stay in step with keys: records passed over to reach the bound have to use up
    // their values as well.
    EXPECT_EQ(s->value(), entries[i].second);
    EXPECT_EQ(s->term_ord(), i);
  }
  // The block index finds every block's ordinal by binary search.
  for (uint64_t blk = 0;; ++blk) {
    const auto addr = dict.index().get_block(blk);
    if (!addr || addr->first_ordinal >= entries.size()) break;
    // A block's first ordinal belongs to that block and the ordinal just before it to the previous
    // one. The check below needs the guard because 0 - 1 would wrap.
    EXPECT_EQ(dict.index().locate_with_ord(addr->first_ordinal), blk);
    if (addr->first_ordinal > 0) {
      EXPECT_EQ(dict.index().locate_with_ord(addr->first_ordinal - 1), blk - 1);
    }
  }
}

TEST(SSTableReaderTest, GroupDecoding) {
  BlockAddrStoreWriter w;
  ASSERT_TRUE(w.write_block_meta({{0, 100}, 0}));
  ASSERT_TRUE(w.write_block_meta({{100, 250}, 40}));
  // Two blocks do not fill a group, so it is written out by hand before metas() and packed() are
  // read.
  ASSERT_TRUE(w.flush_block());
  BlockAddrStore store(SharedBytes(w.metas()), SharedBytes(w.packed()));
  EXPECT_EQ(store.get(0), (BlockAddr{{0, 100}, 0}));
  EXPECT_EQ(store.get(1), (BlockAddr{{100, 250}, 40}));
  EXPECT_EQ(store.get(2), std::nullopt);
  EXPECT_EQ(store.binary_search_ord(0)->first, 0u);
  // The search returns the last block whose first ordinal is not above the target: 39 is still in
  // block 0 and 40 opens block 1. The store knows no term count, so 1000 also lands in the last
  // block.
  EXPECT_EQ(store.binary_search_ord(39)->first, 0u);
  EXPECT_EQ(store.binary_search_ord(40)->first, 1u);
  EXPECT_EQ(store.binary_search_ord(1000)->first, 1u);
}

// A version-2 table: the two blocks of `keys` split in half, and an index section made of one
// block whose keys are the blocks' last keys and whose values are their addresses.
std::vector<uint8_t> v2_table(const std::vector<std::string>& keys) {
  auto put_u32 = [](std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  // Lays out a plain block: length word, flag byte, values, then the front-coded keys. Key blocks
  // of a void table pass no values; the index block passes its addresses.
  auto block_of = [&](const std::vector<uint8_t>& values, const std::vector<std::string>& ks) {
    std::vector<uint8_t> content = values;
    std::string prev;
    for (const auto& k : ks) {
      const size_t p = prev.empty() ? 0 : common_prefix_len(fst::as_key(prev), fst::as_key(k));
      const size_t s = k.size() - p;
      // The low four bits hold the shared prefix length and the high four the suffix length, so
      // both must stay below 16. "apricot" after "apple" shares 2 bytes and adds 5, which gives
      // 0x52 followed by "ricot".
      content.push_back(uint8_t(p | s << 4));
      content.insert(content.end(), k.begin() + p, k.end());
      prev = k;
    }
    std::vector<uint8_t> block;
    // The length word counts the flag byte as well as the content, but not itself.
    put_u32(block, uint32_t(content.size() + 1));
    block.push_back(0);
    block.insert(block.end(), content.begin(), content.end());
    return block;
  };
  const size_t half = keys.size() / 2;
  std::vector<std::string> first(keys.begin(), keys.begin() + half), second(keys.begin() + half, keys.end());
  auto b0 = block_of({}, first), b1 = block_of({}, second);
  std::vector<uint8_t> t = b0;
  t.insert(t.end(), b1.begin(), b1.end());
  put_u32(t, 0);
  const uint64_t index_offset = t.size();
  std::vector<uint8_t> values;
  // The addresses are the block count, the start of the first block, then a length and a first
  // ordinal for each block. The second start is implied because the blocks adjoin. For the six
  // keys used below this writes 2, 0, 24, 0, 21, 3.
  vint::serialize_into_vec(2, values);
  vint::serialize_into_vec(0, values);
  vint::serialize_into_vec(b0.size(), values);
  vint::serialize_into_vec(0, values);
  vint::serialize_into_vec(b1.size(), values);
  vint::serialize_into_vec(half, values);
  auto index = block_of(values, {first.back(), second.back()});
  t.insert(t.end(), index.begin(), index.end());
  // This tail has no field for the length of an fst, unlike the version-3 one, so the index offset
  // comes directly after the index block.
  for (uint64_t v : {index_offset, uint64_t(keys.size())})
    for (int i = 0; i < 8; ++i) t.push_back(uint8_t(v >> (8 * i)));
  put_u32(t, 2);
  return t;
}

TEST(SSTableReaderTest, VersionTwoIndex) {
  const std::vector<std::string> keys = {"apple", "apricot", "banana", "cherry", "date", "fig"};
  auto dict = open_table_bytes<VoidSSTable>(v2_table(keys));
  EXPECT_TRUE(dict.index().is_v2());
  // A key belongs to the first block whose last key is not below it. The last keys are "banana"
  // and "fig", so "b" falls in block 0, "cherry" in block 1, and "g" is beyond both.
  EXPECT_EQ(dict.index().locate_with_key(fst::as_key("b")), 0u);
  EXPECT_EQ(dict.index().locate_with_key(fst::as_key("cherry")), 1u);
  EXPECT_EQ(dict.index().locate_with_key(fst::as_key("g")), std::nullopt);
  EXPECT_EQ(dict.index().locate_with_ord(2), 0u);
  EXPECT_EQ(dict.index().locate_with_ord(3), 1u);
  auto all = dict.range().into_stream();
  const auto got = collect(*all);
  ASSERT_EQ(got.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(got[i], std::make_pair(keys[i], uint64_t(i)));
  auto from = dict.range().ge("c").into_stream();
  EXPECT_EQ(collect(*from), (Pairs{{"cherry", 3}, {"date", 4}, {"fig", 5}}));
  EXPECT_EQ(*dict.term_ord("date"), 4u);
}

TEST(SSTableReaderTest, BlockStreamEdges) {
  // A length word 1 ends the blocks like the end marker; a flag byte other than 0 and 1 is
  // plain data.
  auto t = void_table({"a", "ab"});
  auto odd_flag = t;
  // The flag byte sits at offset 4, right after the length word.
  odd_flag[4] = 7;
  auto dict = open_table_bytes<VoidSSTable>(odd_flag);
  auto s = dict.range().into_stream();
  EXPECT_EQ(collect(*s), (Pairs{{"a", 0}, {"ab", 1}}));
  // The bytes after the length word would pass for the start of a record, so this shows that
  // reading stops at the word 1 and reports an end, not an error.
  DeltaReader<VoidValueReader> r(SharedBytes(b({1, 0, 0, 0, 0x10, 'a'})));
  EXPECT_FALSE(*r.advance());
}

}  // namespace
}  // namespace sevrik::sstable
