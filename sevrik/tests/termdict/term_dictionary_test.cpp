/*
 * Checks the byte layout, the lookups and the failure handling of a dictionary that maps sorted
 * byte keys to ordinals and ordinals to term infos. A section is laid out as transducer, store,
 * store length, version and type word, and the layout tests read it at fixed offsets. The lookup
 * tests build a section, reopen it and read it back by key, by ordinal and by stream, where the
 * answers must agree. The failure tests patch bytes of a good section or give the builder keys and
 * ranges it must refuse.
 */
#include "termdict/term_dictionary.h"

#include <gtest/gtest.h>

#include <random>

#include "termdict_test_util.h"

namespace sevrik {
namespace {

using testing::open_dict;
using testing::section;
using testing::str;
using testing::ti;

// Puts the number together byte by byte, lowest first, so the result does not depend on the byte
// order of the host. The bytes 39, 0, 0, 0, 0, 0, 0, 0 give 39. The caller must make sure that b
// holds at least pos + 8 bytes.
uint64_t u64_at(const std::vector<uint8_t>& b, size_t pos) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v |= uint64_t{b[pos + i]} << (8 * i);
  return v;
}

// With no terms the section is a 35-byte transducer, a store of two zero words (16 bytes), the
// store length (8) and the version and type words (4 each): 35 + 16 + 8 + 4 + 4 = 67.
TEST(TermDictionaryTest, EmptyForms) {
  const auto bytes = section({});
  ASSERT_EQ(bytes.size(), 67u);
  EXPECT_EQ(u64_at(bytes, 35), 0u);       // M
  EXPECT_EQ(u64_at(bytes, 43), 0u);       // num_terms
  EXPECT_EQ(u64_at(bytes, 51), 16u);      // store length
  EXPECT_EQ(bytes[59], 1);                // version
  EXPECT_EQ(bytes[63], 1);                // type
  const TermDictionary dict = open_dict(bytes);
  EXPECT_EQ(dict.num_terms(), 0u);
  // The outer layer of the result stands for a failed read, the inner optional for a key that is
  // not there, so a missing key is a success holding nullopt.
  EXPECT_EQ(*dict.get("a"), std::nullopt);
  EXPECT_EQ(*dict.get(""), std::nullopt);
  auto s = *dict.stream().into_stream();
  EXPECT_FALSE(s.advance());
  EXPECT_FALSE(s.error());

  // The dictionary made without any bytes must behave like the one read back from an empty
  // section, down to the 35-byte transducer.
  const TermDictionary empty = TermDictionary::empty();
  EXPECT_EQ(empty.num_terms(), 0u);
  EXPECT_EQ(empty.fst().as_bytes().size(), 35u);
  EXPECT_EQ(*empty.get("x"), std::nullopt);
  auto e = *empty.range().ge("a").into_stream();
  EXPECT_FALSE(e.advance());
}

// Pins the bit packing with numbers small enough to check by hand. The ranges touch, so an entry's
// end can be read as the next entry's start, and only the last end needs a value of its own.
TEST(TermDictionaryTest, PackedBlockExample) {
  const auto bytes = section({{"a", ti(2, 0, 10)}, {"b", ti(1, 10, 15)}, {"c", ti(3, 15, 31)}});
  const TermDictionary dict = open_dict(bytes);
  // The store follows the transducer: header, one 39-byte meta, 3 packed bytes.
  const size_t fst_len = dict.fst().as_bytes().size();
  const size_t store = fst_len;
  EXPECT_EQ(u64_at(bytes, store), 39u);
  EXPECT_EQ(u64_at(bytes, store + 8), 3u);
  const std::vector<uint8_t> meta(bytes.begin() + store + 16, bytes.begin() + store + 16 + 39);
  EXPECT_EQ(u64_at(meta, 0), 0u);
  // The first term of the block is kept whole in bytes 8 to 35 of the meta and serves as the
  // reference. It therefore has no entry in the packed bits.
  EXPECT_EQ(TermInfo::deserialize(meta.data() + 8), ti(2, 0, 10));
  // Bit widths of the packed values: doc_freq needs 2 bits for 3, postings offsets need 5 bits for
  // 31, and positions need none because they are all zero.
  EXPECT_EQ(meta[36], 2);
  EXPECT_EQ(meta[37], 5);
  EXPECT_EQ(meta[38], 0);
  const std::vector<uint8_t> packed(bytes.begin() + store + 55, bytes.begin() + store + 58);
  // Lowest bit first, each entry holds its postings offset and then its doc_freq: 10 (5 bits), 1
  // (2 bits), 15 (5), 3 (2), and last the closing end 31 (5). That makes 19 bits, which round up
  // to 3 bytes.
  EXPECT_EQ(packed, (std::vector<uint8_t>{0xAA, 0xF7, 0x07}));
  EXPECT_EQ(u64_at(bytes, store + 58), 16u + 39 + 3);
  // After the store come its length (8 bytes), the version (4) and the type (4), which are the 16
  // bytes added here.
  EXPECT_EQ(bytes.size(), store + 58 + 16);

  EXPECT_EQ(*dict.term_info_from_ord(0), ti(2, 0, 10));
  EXPECT_EQ(*dict.term_info_from_ord(1), ti(1, 10, 15));
  EXPECT_EQ(*dict.term_info_from_ord(2), ti(3, 15, 31));
  EXPECT_EQ(**dict.get("b"), ti(1, 10, 15));
  // An ordinal equal to num_terms() is a failed result, unlike an unknown key, which get() reports
  // as an empty optional.
  EXPECT_FALSE(dict.term_info_from_ord(3));
}

// A block of one term has just its reference, so the packed bits hold only the two closing ends,
// taken relative to the reference's starts: 140 - 100 = 40 and 12 - 7 = 5.
TEST(TermDictionaryTest, SingleTermBlockWritesOnlyTheTrailingValues) {
  const auto bytes = section({{"only", ti(9, 100, 140, 7, 12)}});
  const TermDictionary dict = open_dict(bytes);
  const size_t store = dict.fst().as_bytes().size();
  const uint8_t* meta = bytes.data() + store + 16;
  EXPECT_EQ(meta[36], 0);  // no doc_freq values
  EXPECT_EQ(meta[37], 6);  // 40
  EXPECT_EQ(meta[38], 3);  // 5
  // 6 + 3 bits: 40 | 5 << 6.
  EXPECT_EQ(u64_at(bytes, store + 55 + 2), 16u + 39 + 2);
  // 40 | 5 << 6 is 360, or 0x168. The low byte is 0x68, and the top bit of the 5 spills into the
  // next byte as 1.
  EXPECT_EQ(bytes[store + 55], static_cast<uint8_t>(40 | (5 << 6)));
  EXPECT_EQ(bytes[store + 56], static_cast<uint8_t>(5 >> 2));
  EXPECT_EQ(**dict.get("only"), ti(9, 100, 140, 7, 12));
}

// 777 terms at 256 to a block make three full blocks and a last one of 9, so full and partial
// blocks are both read. The fixed seed gives the same terms on each run.
TEST(TermDictionaryTest, OrdinalsAcrossBlocks) {
  std::vector<std::pair<std::string, TermInfo>> terms;
  std::mt19937_64 rng(2);
  uint64_t post = 0, pos = 1000;
  for (int i = 0; i < 777; ++i) {
    char key[16];
    // The zero padding makes byte order agree with number order, which the builder needs because
    // it refuses keys that go backwards.
    std::snprintf(key, sizeof key, "term%05d", i);
    // Every third term has an empty positions range, so starts that repeat must survive the
    // packing too.
    const uint64_t pl = rng() % 5000, ql = (i % 3 == 0) ? 0 : rng() % 70000;
    terms.emplace_back(key, ti(static_cast<uint32_t>(1 + rng() % 100000), post, post + pl, pos, pos + ql));
    // The next term starts where this one ends. The store keeps no separate end for terms inside a
    // block, so a gap here would come back as a wrong range.
    post += pl;
    pos += ql;
  }
  const TermDictionary dict = open_dict(section(terms));
  EXPECT_EQ(dict.num_terms(), terms.size());
  for (size_t i = 0; i < terms.size(); ++i) {
    ASSERT_EQ(*dict.term_info_from_ord(i), terms[i].second) << i;
    ASSERT_EQ(dict.term_ord(fst::as_key(terms[i].first)), i);
  }
  // 255 is the last entry of block 0 (its end from the trailing values); 256 the reference
  // of block 1.
  EXPECT_EQ(*dict.term_info_from_ord(255), terms[255].second);
  EXPECT_EQ(*dict.term_info_from_ord(256), terms[256].second);
  // The range runs across the edge between ordinals 255 and 256. The lower bound is included and
  // the upper one is not, so it yields 250 to 259 and leaves expect at 260.
  auto s = *dict.range().ge("term00250").lt("term00260").into_stream();
  size_t expect = 250;
  while (s.advance()) {
    EXPECT_EQ(str(s.key()), terms[expect].first);
    EXPECT_EQ(s.term_ord(), expect);
    EXPECT_EQ(s.value(), terms[expect].second);
    ++expect;
  }
  EXPECT_EQ(expect, 260u);
  EXPECT_FALSE(s.error());
}

TEST(TermDictionaryTest, OpenErrors) {
  auto with_type = section({{"a", ti(1, 0, 1)}});
  auto bad_type = with_type;
  // The type is the last 4-byte word, lowest byte first, so this turns the 1 into a 2. The version
  // word sits 4 bytes before it and is patched the same way below.
  bad_type[bad_type.size() - 4] = 2;
  auto r = TermDictionary::open(FileSlice::from_bytes(bad_type));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::Other);
  EXPECT_EQ(r.error().message(), "Unsuported dictionary type, expected 1, found 2");

  auto bad_version = with_type;
  bad_version[bad_version.size() - 8] = 3;
  r = TermDictionary::open(FileSlice::from_bytes(bad_version));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Unsuported fst version, expected 1, found 3");

  // A transducer of fewer than 32 bytes before the store.
  std::vector<uint8_t> tiny(20, 0);
  const auto empty_store = std::vector<uint8_t>(16, 0);
  tiny.insert(tiny.end(), empty_store.begin(), empty_store.end());
  // A well-formed ending: store length 16, version 1, type 1. The checks on those words pass, and
  // the error can only come from the 20 zero bytes in the transducer's place.
  for (uint8_t b : {16, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}) tiny.push_back(b);
  r = TermDictionary::open(FileSlice::from_bytes(tiny));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(r.error().message(),
            "Fst data is corrupted: Fst(Error opening FST: An unknown error occurred. This usually means you're "
            "trying\nto read data that isn't actually an encoded FST.)");

  auto v3 = with_type;
  // The transducer starts with its own format version, which is separate from the version word
  // near the end of the section.
  v3[0] = 3;
  r = TermDictionary::open(FileSlice::from_bytes(v3));
  ASSERT_FALSE(r);
  // Only the first 88 characters are compared, which is the message up to and including the
  // version numbers.
  EXPECT_EQ(r.error().message().substr(0, 88),
            "Fst data is corrupted: Fst(Error opening FST: expected API version 2, got API version 3.");

  // Too short for the trailing words, or a store longer than what precedes it.
  EXPECT_FALSE(TermDictionary::open(FileSlice::from_bytes({1, 0, 0})));
  EXPECT_FALSE(TermDictionary::open(FileSlice::from_bytes({1, 0, 0, 0, 1, 0, 0, 0})));
  auto long_store = with_type;
  // Byte 4 of the store length has a weight of 2^32, so 0xFF there claims about a terabyte in a
  // section of under a hundred or so bytes.
  long_store[long_store.size() - 16 + 4] = 0xFF;
  EXPECT_FALSE(TermDictionary::open(FileSlice::from_bytes(long_store)));
}

// Refused calls must leave the builder usable and unchanged: after each failure here the same
// builder goes on and still produces a dictionary that opens.
TEST(TermDictionaryTest, BuilderErrors) {
  VecWriter out;
  auto b = std::move(*TermDictionaryBuilder::create(out));
  ASSERT_TRUE(b->add_term("b"));
  auto dup = b->add_term("b");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().kind(), IoErrorKind::Other);
  EXPECT_EQ(dup.error().message(), "Error inserting duplicate key: b.");
  // Keys must grow strictly, so going back to "a" after "b" fails just as the repeated "b" does.
  ASSERT_FALSE(b->add_term("a"));
  ASSERT_TRUE(b->add_term_info(ti(1, 0, 5)));
  // A range of 4 GiB or more is refused rather than truncated to 32 bits.
  auto huge = b->add_term_info(ti(1, 5, 5 + (uint64_t{1} << 32)));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(huge.error().message(), "term info range of 4294967296 bytes does not fit in 32 bits");
  EXPECT_FALSE(b->add_term_info(ti(1, 0, 1, 0, uint64_t{1} << 33)));
  // UINT32_MAX is the longest range that fits. This info is added before its key: the builder
  // pairs infos and keys by their order, so the second accepted info belongs to the second
  // accepted key, "c".
  EXPECT_TRUE(b->add_term_info(ti(1, 5, 5 + uint64_t{UINT32_MAX})));
  std::vector<uint8_t> buf;
  EXPECT_FALSE(ti(1, 0, uint64_t{1} << 32).serialize(buf));
  // The range is checked before anything is written, so a refused info leaves no partial bytes in
  // the buffer.
  EXPECT_TRUE(buf.empty());
  // The ordinal of the refused key was not used: "c" gets ordinal 1.
  ASSERT_TRUE(b->add_term("c"));
  ASSERT_TRUE(b->finish());
  // finish() does not write the type word, so it is appended by hand before the section can be
  // opened.
  const uint8_t type[4] = {1, 0, 0, 0};
  (void)out.write_all(std::span<const uint8_t>(type, 4));
  const TermDictionary dict = open_dict(out.take());
  EXPECT_EQ(dict.term_ord(fst::as_key("c")), 1u);
  EXPECT_EQ(**dict.get("c"), ti(1, 5, 5 + uint64_t{UINT32_MAX}));
}

// Damaged sections through every read path; run under AddressSanitizer in CI.
TEST(TermDictionaryTest, DamagedSectionsNeverReadOutside) {
  std::vector<std::pair<std::string, TermInfo>> terms;
  uint64_t post = 0;
  for (int i = 0; i < 600; ++i) {
    terms.emplace_back("k" + std::to_string(i * 7919 % 100000), ti(1 + i % 50, 0, 0));
  }
  // The numbers in the keys have no leading zeros, so "k15838" sorts before "k7919". The sort puts
  // the keys in the byte order the builder asks for.
  std::sort(terms.begin(), terms.end(), [](auto& a, auto& b) { return a.first < b.first; });
  terms.erase(std::unique(terms.begin(), terms.end(), [](auto& a, auto& b) { return a.first == b.first; }),
              terms.end());
  // Ranges are handed out only after the sort, so that they touch in key order. The key's size
  // makes their lengths differ.
  for (auto& [k, t] : terms) {
    t.postings_range = {post, post + 3 + k.size()};
    post = t.postings_range.end;
  }
  const auto good = section(terms);
  std::mt19937_64 rng(9);
  int failed_opens = 0;
  for (int round = 0; round < 1500; ++round) {
    auto bad = good;
    const int flips = 1 + static_cast<int>(rng() % 3);
    // The value XORed in is between 1 and 255, never 0, so each flip changes the byte it hits.
    for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    auto dict = TermDictionary::open(FileSlice(SharedBytes::copy_from(std::span<const uint8_t>(bad))));
    // Refusing to open is a good outcome for a damaged section. Only the ones that still open go
    // on to the reads below.
    if (!dict) continue;
    for (size_t i = 0; i < terms.size(); i += 37) {
      (void)dict->get(terms[i].first);
      (void)dict->term_info_from_ord(i);
    }
    (void)dict->term_info_from_ord(dict->num_terms() + 5);
    auto s = dict->stream().into_stream();
    if (!s) continue;
    // The cap is above the 600 terms put in, and it ends the walk even if damage makes the stream
    // yield far more.
    for (int n = 0; n < 1000 && s->advance(); ++n) {
    }
    // Seeking the lower bound can meet the damage before the first term: opening the
    // stream then fails.
    auto from = dict->range().ge(terms[terms.size() / 2].first).into_stream();
    if (!from) {
      ++failed_opens;
      EXPECT_EQ(from.error().kind(), IoErrorKind::InvalidData);
      EXPECT_EQ(from.error().to_string(), "Fst data is corrupted: a transducer node lies outside its bytes");
    }
  }
  // Makes sure that the branch above was really reached. If the format or the seed changes, the
  // damage may land elsewhere and this count has to be looked at again.
  EXPECT_GT(failed_opens, 0);
}

}  // namespace
}  // namespace sevrik

namespace sevrik {
namespace {

// Keys of exactly two bytes.
struct TwoBytes {
  using State = int;
  // The state is the number of bytes read so far; accept() ignores which byte it was.
  State start() const { return 0; }
  State accept(const State& s, uint8_t) const { return s + 1; }
  bool is_match(const State& s) const { return s == 2; }
  // Once two bytes are read no longer key can match, so the search can leave out everything below
  // that point, such as "abc" under "ab".
  bool may_match(const State& s) const { return s < 2; }
};

TEST(TermDictionaryTest, AutomatonSearch) {
  const TermDictionary dict = testing::open_dict(testing::section(
      {{"a", testing::ti(1, 0, 1)}, {"ab", testing::ti(2, 1, 2)}, {"abc", testing::ti(3, 2, 3)},
       {"b", testing::ti(4, 3, 4)}, {"bz", testing::ti(5, 4, 5)}}));
  auto s = *dict.search(TwoBytes{}).into_stream();
  std::vector<std::pair<std::string, uint64_t>> got;
  while (s.advance()) got.emplace_back(testing::str(s.key()), s.term_ord());
  // Ordinals count all keys of the dictionary and not just the matches: "abc" (2) and "b" (3) are
  // skipped but keep their numbers, so "bz" is 4.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, uint64_t>>{{"ab", 1}, {"bz", 4}}));
  // A bound and an automaton apply together: "ab" matches the automaton but is shut out by the
  // strict lower bound.
  auto t = *dict.search(TwoBytes{}).gt("ab").into_stream();
  ASSERT_TRUE(t.advance());
  EXPECT_EQ(testing::str(t.key()), "bz");
  EXPECT_EQ(t.value(), testing::ti(5, 4, 5));
}

}  // namespace
}  // namespace sevrik
