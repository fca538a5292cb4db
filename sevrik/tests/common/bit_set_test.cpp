/*
 * Exercises bit sets from construction through their byte form to the structures built on them. A
 * set is filled with inserts, written out through an in-memory writer, and the resulting bytes are
 * opened again as a read-only or alive set, so several tests depend on writer and reader agreeing
 * on one layout. Hand-written byte vectors pin that layout and supply malformed input. The last
 * tests cover the deletion pass that clears bits by opstamp, the bit-width helper and nested byte
 * counting.
 */
#include "common/bit_set.h"

#include <gtest/gtest.h>

#include "common/alive_bit_set.h"
#include "common/bit_util.h"
#include "common/counting_writer.h"

namespace sevrik {
namespace {

// EXPECT_TRUE records a failed write without stopping, so the caller still receives whatever bytes
// were gathered and its own comparison runs too.
std::vector<uint8_t> serialized(const BitSet& set) {
  VecWriter w;
  EXPECT_TRUE(set.serialize(w));
  return w.take();
}

// A bound of 65 needs a second word holding one valid bit, so the full set's word 1 is 1. With 128
// the last word is completely used: 128 % 64 is 0, and a mask built from that remainder alone
// would wrongly leave the word empty.
TEST(BitSetTest, Construction) {
  EXPECT_EQ(BitSet::with_max_value(0).num_words(), 0u);
  EXPECT_EQ(BitSet::with_max_value(64).num_words(), 1u);
  EXPECT_EQ(BitSet::with_max_value(65).num_words(), 2u);
  const BitSet full = BitSet::with_max_value_and_full(65);
  EXPECT_EQ(full.num_words(), 2u);
  EXPECT_EQ(full.tinyset(0), ~uint64_t{0});
  EXPECT_EQ(full.tinyset(1), 1u);
  EXPECT_EQ(full.len(), 65u);
  EXPECT_EQ(BitSet::with_max_value_and_full(128).tinyset(1), ~uint64_t{0});
}

TEST(BitSetTest, WordCountIsComputedIn64Bits) {
  // (m + 63) / 64 wraps to 0 in 32-bit arithmetic for bounds near 2^32.
  EXPECT_EQ(num_buckets(UINT32_MAX), 67108864u);
  // 4294967285 + 63 is 4294967348, and dividing by 64 gives 67108864. In 32 bits the sum would
  // wrap to 52 and the count would be 0.
  EXPECT_EQ(num_buckets(UINT32_MAX - 10), 67108864u);
}

TEST(BitSetTest, InsertRemoveContains) {
  BitSet set = BitSet::with_max_value(100);
  EXPECT_TRUE(set.insert(3));
  EXPECT_FALSE(set.insert(3));
  EXPECT_TRUE(set.insert(99));
  EXPECT_FALSE(set.insert(100));  // outside the bound: ignored
  EXPECT_EQ(set.len(), 2u);
  EXPECT_TRUE(set.contains(99));
  EXPECT_FALSE(set.contains(100));
  EXPECT_FALSE(set.contains(UINT32_MAX));
  EXPECT_TRUE(set.remove(3));
  EXPECT_FALSE(set.remove(3));
  EXPECT_EQ(set.len(), 1u);
  // With 3 removed, word 0 is empty and the search moves on to word 1, where 99 sits at bit 35.
  // Starting at 2 is already past both words of a 100-value set, which yields nullopt rather than
  // an out-of-range read.
  EXPECT_EQ(set.first_non_empty_bucket(0), 1u);
  EXPECT_EQ(set.first_non_empty_bucket(2), std::nullopt);
}

TEST(BitSetTest, IteratesSetBitsInOrder) {
  auto collect = [](const auto& range) {
    std::vector<uint32_t> out;
    for (uint32_t v : range) out.push_back(v);
    return out;
  };
  BitSet set = BitSet::with_max_value(200);
  // Inserted out of order on purpose: 63 and 64 straddle a word boundary, and 199 is the highest
  // value the bound of 200 admits, at bit 7 of word 3.
  for (uint32_t v : {199u, 0u, 64u, 63u, 130u}) set.insert(v);
  EXPECT_EQ(collect(set.iter()), (std::vector<uint32_t>{0, 63, 64, 130, 199}));
  EXPECT_TRUE(collect(BitSet::with_max_value(0).iter()).empty());
  EXPECT_TRUE(collect(BitSet::with_max_value(300).iter()).empty());
  EXPECT_EQ(collect(BitSet::with_max_value_and_full(65).iter()).size(), 65u);
  // The serialised set iterates the same members.
  VecWriter out;
  ASSERT_TRUE(set.serialize(out));
  auto read_only = ReadOnlyBitSet::open(SharedBytes(out.take()));
  ASSERT_TRUE(read_only);
  EXPECT_EQ(collect(read_only->iter()), collect(set.iter()));
}

TEST(BitSetTest, DelFileVectors) {
  BitSet set = BitSet::with_max_value(100);
  set.insert(0);
  set.insert(65);
  // The layout is the bound as a little-endian 32-bit integer (0x64 is 100), then 64-bit
  // little-endian words. Value 0 sets bit 0 of the first word, giving 1; value 65 sets bit 1 of
  // the second, giving 2. A bound of 0 has no words, so just the four header bytes remain.
  const std::vector<uint8_t> expect{0x64, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(serialized(set), expect);
  EXPECT_EQ(serialized(BitSet::with_max_value(0)), (std::vector<uint8_t>{0, 0, 0, 0}));
  const std::vector<uint8_t> full3{3, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(serialized(BitSet::with_max_value_and_full(3)), full3);
}

TEST(ReadOnlyBitSetTest, RoundTripAndIteration) {
  BitSet set = BitSet::with_max_value(130);
  for (uint32_t v : {0u, 5u, 63u, 64u, 129u}) set.insert(v);
  auto ro = ReadOnlyBitSet::open(SharedBytes(serialized(set)));
  ASSERT_TRUE(ro);
  EXPECT_EQ(ro->max_value(), 130u);
  EXPECT_EQ(ro->members(), (std::vector<uint32_t>{0, 5, 63, 64, 129}));
  EXPECT_TRUE(ro->contains(129));
  EXPECT_FALSE(ro->contains(128));
  EXPECT_FALSE(ro->contains(130));
  EXPECT_FALSE(ro->contains(UINT32_MAX));
}

TEST(ReadOnlyBitSetTest, IterationStopsAtMaxValue) {
  // Stray bits above max_value in the last word are not members.
  std::vector<uint8_t> bytes{2, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  auto ro = ReadOnlyBitSet::open(SharedBytes(bytes));
  ASSERT_TRUE(ro);
  EXPECT_EQ(ro->members(), (std::vector<uint32_t>{0, 1}));
  // Bit 5 is set in the stored word, yet the bound of 2 still excludes it, so lookup and iteration
  // agree.
  EXPECT_FALSE(ro->contains(5));
}

// The length must equal 4 + 8 * ceil(max_value / 64) exactly, so surplus words are refused as well
// as missing ones. A bound of 100 calls for 20 bytes and gets 12; a bound of 1 calls for 12 and
// gets 20.
TEST(ReadOnlyBitSetTest, CorruptLengthsAreRefused) {
  const std::vector<std::vector<uint8_t>> bad = {
      {1, 2, 3},                                       // shorter than the header
      {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7},               // 4 + 7 bytes
      {100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},          // 100 values need two words
      {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0},  // a huge bound over one word
      {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // too many words
  };
  for (const auto& bytes : bad) {
    auto ro = ReadOnlyBitSet::open(SharedBytes(bytes));
    // Stops before error() is called on a result that holds a value. The size is printed to help
    // tell which input was accepted.
    ASSERT_FALSE(ro) << bytes.size();
    EXPECT_EQ(ro.error().kind(), SevrikError::Kind::DataCorruption);
  }
}

TEST(ReadOnlyBitSetTest, IntersectAndUpdate) {
  BitSet a = BitSet::with_max_value(70);
  BitSet b = BitSet::with_max_value(70);
  for (uint32_t v : {1u, 2u, 66u}) a.insert(v);
  for (uint32_t v : {2u, 3u, 66u}) b.insert(v);
  auto ra = *ReadOnlyBitSet::open(SharedBytes(serialized(a)));
  auto rb = *ReadOnlyBitSet::open(SharedBytes(serialized(b)));
  auto both = intersect_bitsets(ra, rb);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->members(), (std::vector<uint32_t>{2, 66}));
  // Two words for a bound of 70, without the four header bytes.
  EXPECT_EQ(both->word_bytes().size(), 16u);

  auto other = *ReadOnlyBitSet::open(SharedBytes(serialized(BitSet::with_max_value(64))));
  // The bounds 70 and 64 differ, so the intersection is refused instead of being cut to the
  // shorter set.
  EXPECT_FALSE(intersect_bitsets(ra, other));

  // The in-place form changes the mutable set, and len() must follow: three members drop to two
  // once 1 is gone.
  a.intersect_update(rb);
  EXPECT_EQ(a.len(), 2u);
  EXPECT_TRUE(a.contains(66));
  EXPECT_FALSE(a.contains(1));
}

TEST(AliveBitSetTest, OpenCountsAndChecks) {
  BitSet alive = BitSet::with_max_value_and_full(10);
  alive.remove(3);
  alive.remove(9);
  auto set = AliveBitSet::open(SharedBytes(serialized(alive)));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->num_alive_docs(), 8u);
  EXPECT_EQ(set->num_docs(), 10u);
  EXPECT_TRUE(set->is_deleted(3));
  EXPECT_TRUE(set->is_alive(8));
  EXPECT_FALSE(set->is_alive(10));  // beyond the segment
  EXPECT_EQ(set->alive_docs(), (std::vector<uint32_t>{0, 1, 2, 4, 5, 6, 7, 8}));

  // A truncated .del file is refused rather than read past its end.
  auto bytes = serialized(alive);
  // The intact file is 12 bytes, a 4-byte header and one word; cutting it to 8 leaves half a word.
  bytes.resize(8);
  auto bad = AliveBitSet::open(SharedBytes(bytes));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), SevrikError::Kind::DataCorruption);

  BitSet other = BitSet::with_max_value_and_full(10);
  other.remove(0);
  // A doc survives if it is alive on both sides. One set lacks 3 and 9, the other lacks 0, so 10 -
  // 3 leaves 7.
  auto both = intersect_alive_bitsets(*set, AliveBitSet::from_bit_set(other));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->num_alive_docs(), 7u);
}

TEST(DeletionPassTest, ClearsUnlessAddedAfterTheDelete) {
  BitSet alive = BitSet::with_max_value_and_full(4);
  // Indexed by doc id. Against a delete at opstamp 5, doc 0 (1) is cleared while docs 1 (5) and 2
  // (9) stay. Doc 3 has opstamp 2 but is not in the list of matching docs, so it stays too.
  const std::vector<uint64_t> opstamps{1, 5, 9, 2};
  bool changed = false;
  const std::vector<uint32_t> docs{0, 1, 2};
  clear_deleted_docs(docs, 5, &opstamps, alive, changed);
  EXPECT_TRUE(changed);
  EXPECT_FALSE(alive.contains(0));
  EXPECT_TRUE(alive.contains(1));  // opstamp 5 is not below the delete's 5
  EXPECT_TRUE(alive.contains(2));
  EXPECT_EQ(alive.len(), 3u);

  changed = false;
  // Null opstamps give nothing to compare with, so the listed doc counts as deleted. The length
  // stays 3 because the first pass already removed doc 0.
  clear_deleted_docs(std::vector<uint32_t>{0}, 5, nullptr, alive, changed);
  EXPECT_TRUE(changed);  // raised even though the bit was already clear
  EXPECT_EQ(alive.len(), 3u);
}

// Widths are exact up to 56 bits and then jump to 64: 2^56 needs 57 bits but is reported as 64.
TEST(ComputeNumBitsTest, Widths) {
  EXPECT_EQ(compute_num_bits(0), 0);
  EXPECT_EQ(compute_num_bits(1), 1);
  EXPECT_EQ(compute_num_bits(255), 8);
  EXPECT_EQ(compute_num_bits(256), 9);
  EXPECT_EQ(compute_num_bits((uint64_t{1} << 56) - 1), 56);
  EXPECT_EQ(compute_num_bits(uint64_t{1} << 56), 64);
  EXPECT_EQ(compute_num_bits(UINT64_MAX), 64);
}

TEST(CountingWriterTest, Nested) {
  VecWriter sink;
  CountingWriter outer(sink);
  // The cast makes inner wrap outer as a plain writer. Without it, overload resolution would
  // prefer the copy constructor. The three bytes sent through inner count in both writers, the two
  // sent to outer count there alone, giving 3 and 5.
  CountingWriter inner(static_cast<Write&>(outer));
  ASSERT_TRUE(inner.write_all(std::string_view("abc")));
  ASSERT_TRUE(outer.write_all(std::string_view("de")));
  EXPECT_EQ(inner.written_bytes(), 3u);
  EXPECT_EQ(outer.written_bytes(), 5u);
  EXPECT_EQ(sink.size(), 5u);
}

}  // namespace
}  // namespace sevrik
