// The builder's exact bytes, node by node.
#include <gtest/gtest.h>

#include "fst/format.h"
#include "fst_test_util.h"

namespace sevrik::fst {
namespace {

using testing::body;
using testing::build;
using testing::bytes;
using testing::open;
using testing::u64_at;

// `nodes` holds what lies between the 16-byte header and the 16-byte trailer. `root` is an offset
// from the start of the file and points at the root's last byte, its state byte: eight node bytes
// give 16 + 8 - 1 = 23. It is 0 when the only key is empty with output 0, since no node is
// written.
struct ByteCase {
  const char* name;
  std::vector<std::pair<std::string, uint64_t>> entries;
  std::vector<uint8_t> nodes;
  uint64_t root;
};

// Nodes are laid out to be read backwards from the state byte. For "a:3 b:5" that gives state 0x02
// (two transitions), sizes 0x11, inputs 'a' and 'b', two zero deltas, then outputs 3 and 5; in the
// file the last transition therefore comes first.
TEST(FstBytesTest, SmallTransducers) {
  const std::vector<ByteCase> cases = {
      {"no keys", {}, bytes({0x00, 0x00, 0x00}), 18},
      {"empty key, output 0", {{"", 0}}, {}, 0},
      {"empty key, output 5", {{"", 5}}, bytes({0x05, 0x01, 0x00, 0x40}), 19},
      {"a", {{"a", 0}}, bytes({0x00, 0x10, 0x85}), 18},
      {"ab", {{"ab", 0}}, bytes({0x00, 0x10, 0x9A, 0xC5}), 19},
      {"a:3 b:5", {{"a", 3}, {"b", 5}}, bytes({0x05, 0x03, 0x00, 0x00, 0x62, 0x61, 0x11, 0x02}), 23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = build(c.entries);
    // The 32 fixed bytes are version and type in front, key count and root address behind, each a
    // 64-bit integer.
    ASSERT_EQ(f.size(), 32 + c.nodes.size());
    EXPECT_EQ(u64_at(f, 0), 2u);
    EXPECT_EQ(u64_at(f, 8), 0u);
    EXPECT_EQ(body(f), c.nodes);
    EXPECT_EQ(u64_at(f, f.size() - 16), c.entries.size());
    EXPECT_EQ(u64_at(f, f.size() - 8), c.root);
    const Fst fst = open(f);
    for (const auto& [k, v] : c.entries) EXPECT_EQ(fst.get(k), v) << k;
  }
}

TEST(FstBytesTest, DecodedExamples) {
  const Fst empty = open(build({}));
  Node root;
  ASSERT_TRUE(empty.root(root));
  EXPECT_EQ(root.addr(), 18u);
  EXPECT_FALSE(root.is_final());
  EXPECT_EQ(root.len(), 0u);
  auto s = empty.range().into_stream();
  EXPECT_FALSE(s.next());

  const Fst ab = open(build({{"a", 3}, {"b", 5}}));
  ASSERT_TRUE(ab.root(root));
  EXPECT_EQ(root.addr(), 23u);
  ASSERT_EQ(root.len(), 2u);
  EXPECT_EQ(root.input(0), 'a');
  EXPECT_EQ(root.output(0), 3u);
  EXPECT_EQ(root.input(1), 'b');
  EXPECT_EQ(root.output(1), 5u);
  // Both keys end at the shared final node without transitions, which has a reserved address and
  // takes no bytes in the file.
  EXPECT_EQ(root.target(0), kAddressEmptyFinal);
  EXPECT_EQ(root.target(1), kAddressEmptyFinal);
  EXPECT_EQ(ab.get("a"), 3u);
  EXPECT_EQ(ab.get("b"), 5u);
  EXPECT_EQ(ab.get("c"), std::nullopt);
}

// Common inputs are numbered from 1 to 63 so that they fit in the low six bits of the state byte;
// 0 means the input needs a byte of its own. 'b' has number 26, which gives the 0x9A in the "ab"
// case above.
TEST(FstBytesTest, InputWithoutCommonIndexTakesAByte) {
  EXPECT_EQ(common_index(0x00), 0);
  EXPECT_EQ(common_index(0x57), 0);
  EXPECT_EQ(common_index('t'), 1);
  EXPECT_EQ(common_index('G'), 63);
  EXPECT_EQ(common_input(26), 'b');
  // One transition on 'W' (0x57): delta, sizes, the input byte, state 0x80.
  const auto f = build({{"W", 0}});
  EXPECT_EQ(body(f), bytes({0x00, 0x10, 0x57, 0x80}));
  // The length is given explicitly because a plain "\0" literal would turn into the empty key.
  const auto g = build({{std::string(1, '\0'), 0}});
  EXPECT_EQ(body(g), bytes({0x00, 0x10, 0x00, 0x80}));
  EXPECT_EQ(open(g).get(std::string_view("\0", 1)), 0u);
}

// A shared transition carries the smallest output below it, and the rest moves down. With 10 and
// 4, 'a' holds 4, 'b' holds 10 - 4 = 6 and 'c' holds 0; a lookup adds them up again.
TEST(FstBytesTest, OutputsMoveTowardTheRoot) {
  const auto f = build({{"ab", 10}, {"ac", 4}});
  const Fst fst = open(f);
  Node root, mid;
  ASSERT_TRUE(fst.root(root));
  ASSERT_EQ(root.len(), 1u);
  EXPECT_EQ(root.input(0), 'a');
  EXPECT_EQ(root.output(0), 4u);
  ASSERT_TRUE(fst.node(root.target(0), mid));
  ASSERT_EQ(mid.len(), 2u);
  EXPECT_EQ(mid.input(0), 'b');
  EXPECT_EQ(mid.output(0), 6u);
  EXPECT_EQ(mid.input(1), 'c');
  EXPECT_EQ(mid.output(1), 0u);
  EXPECT_EQ(fst.get("ab"), 10u);
  EXPECT_EQ(fst.get("ac"), 4u);
  // The path for "a" exists, but its node is not final, so it is no key.
  EXPECT_EQ(fst.get("a"), std::nullopt);
}

TEST(FstBytesTest, FinalOutputsOnInnerNodes) {
  // "a" ends on a final node that also has transitions; its output is pushed below.
  const Fst fst = open(build({{"a", 9}, {"ab", 2}, {"abc", 30}}));
  // 'a' can carry only 2, the smallest of the three outputs, so the remaining 7 becomes the final
  // output of the node behind it. "abc" gets its missing 28 further down.
  EXPECT_EQ(fst.get("a"), 9u);
  EXPECT_EQ(fst.get("ab"), 2u);
  EXPECT_EQ(fst.get("abc"), 30u);
  auto s = fst.range().into_stream();
  EXPECT_EQ(testing::collect(s), (std::vector<std::pair<std::string, uint64_t>>{{"a", 9}, {"ab", 2}, {"abc", 30}}));
}

// The root of a transducer over `n` one-byte keys 0, 1, ..., n - 1 (with distinct outputs
// so the nodes carry an output width).
std::vector<uint8_t> wide_root(int n) {
  std::vector<std::pair<std::string, uint64_t>> entries;
  // Keys above 0x7F are still in ascending order, because std::string compares its chars as
  // unsigned.
  for (int i = 0; i < n; ++i) entries.emplace_back(std::string(1, static_cast<char>(i)), 1000 + i);
  return build(entries);
}

TEST(FstBytesTest, WideNodes) {
  // The cases sit on the format's limits: the index starts above 32 transitions, and counts up to
  // 63 fit in the state byte. A count of 256 does not fit in the extra byte and is stored as 1,
  // which is free for this since a real count of 1 never needs that byte.
  struct Case {
    int n;
    bool index;
    int count_byte;  // -1: the count sits in the state byte
  };
  for (const Case c : {Case{32, false, -1}, Case{33, true, -1}, Case{63, true, -1}, Case{64, true, 64},
                       Case{255, true, 255}, Case{256, true, 1}}) {
    SCOPED_TRACE(c.n);
    const auto f = wide_root(c.n);
    const Fst fst = open(f);
    Node root;
    ASSERT_TRUE(fst.root(root));
    EXPECT_EQ(root.len(), static_cast<uint32_t>(c.n));
    EXPECT_EQ(root.has_input_index(), c.index);
    const uint64_t a = fst.meta().root_address;
    if (c.count_byte < 0) {
      EXPECT_EQ(f[a] & 0x3F, c.n);
    } else {
      EXPECT_EQ(f[a] & 0x3F, 0);
      // The count byte lies before the state byte because nodes are read towards lower addresses.
      EXPECT_EQ(f[a - 1], c.count_byte);
    }
    // Every byte: present ones give their output, missing ones nothing; the index and a
    // scan agree.
    for (int b = 0; b < 256; ++b) {
      const auto got = fst.get(std::string(1, static_cast<char>(b)));
      if (b < c.n) {
        EXPECT_EQ(got, uint64_t(1000 + b)) << b;
        // find_input returns the transition's position, which equals the byte here because the
        // keys are 0 to n - 1 without gaps.
        EXPECT_EQ(root.find_input(static_cast<uint8_t>(b)), b);
      } else {
        EXPECT_EQ(got, std::nullopt) << b;
        EXPECT_EQ(root.find_input(static_cast<uint8_t>(b)), -1);
      }
    }
    auto s = fst.range().into_stream();
    EXPECT_EQ(testing::collect(s).size(), static_cast<size_t>(c.n));
  }
}

TEST(FstBytesTest, VersionOneHasNoInputIndex) {
  // A version-1 transducer of 40 one-byte keys: the same nodes without the 256-byte index.
  std::vector<uint8_t> f = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Forty is above the limit of 32, so a version-2 node of this width would carry an index.
  const int n = 40;
  for (int i = n - 1; i >= 0; --i) f.push_back(0);                // deltas (all to the empty final)
  // Only even bytes are keys, which leaves gaps that the scan has to reject.
  for (int i = n - 1; i >= 0; --i) f.push_back(uint8_t(i * 2));   // inputs, last first
  f.push_back(0x10);                                              // tsize 1, osize 0
  f.push_back(n);                                                 // state: n transitions
  // The root is addressed by its state byte, the last one pushed so far: 16 + 40 + 40 + 2 - 1 =
  // 97.
  const uint64_t root = f.size() - 1;
  for (int i = 0; i < 8; ++i) f.push_back(uint8_t(uint64_t(n) >> (8 * i)));
  for (int i = 0; i < 8; ++i) f.push_back(uint8_t(root >> (8 * i)));
  const Fst fst = open(f);
  Node r;
  ASSERT_TRUE(fst.root(r));
  EXPECT_FALSE(r.has_input_index());
  for (int b = 0; b < 100; ++b) {
    // 78 is the last key; 79 falls in a gap and 80 lies past the end.
    EXPECT_EQ(fst.get(std::string(1, char(b))).has_value(), b % 2 == 0 && b < 2 * n) << b;
  }
}

// A refused key must leave no trace: after three failed inserts "c" is still accepted, and the
// finished transducer holds just "b" and "c" with their first outputs.
TEST(FstBytesTest, OrderErrorsLeaveTheBuilderUsable) {
  VecWriter out;
  auto b = std::move(*Builder::create(out));
  ASSERT_TRUE(b->insert("b", 1));
  auto dup = b->insert("b", 2);
  ASSERT_FALSE(dup);
  ASSERT_TRUE(dup.error().fst());
  EXPECT_EQ(dup.error().fst()->kind(), raw::Error::Kind::DuplicateKey);
  EXPECT_EQ(dup.error().to_string(), "Error inserting duplicate key: b.");
  auto ooo = b->insert("a", 2);
  ASSERT_FALSE(ooo);
  EXPECT_EQ(ooo.error().to_string(),
            "Error inserting out-of-order key: a. (Previous key was b.) Keys must be\ninserted in lexicographic order.");
  EXPECT_EQ(ooo.error().debug().substr(0, 4), "Fst(");
  // The empty key sorts before all others, so it can only be the first one inserted.
  auto empty = b->insert("", 2);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().fst()->kind(), raw::Error::Kind::OutOfOrder);
  ASSERT_TRUE(b->insert("c", 3));
  // into_inner finishes the transducer, so the bytes may be taken from `out` only afterwards.
  ASSERT_TRUE(b->into_inner());
  const Fst fst = open(out.take());
  EXPECT_EQ(fst.len(), 2u);
  EXPECT_EQ(fst.get("b"), 1u);
  EXPECT_EQ(fst.get("c"), 3u);
}

// Keys before the failing pair stay in: "c" keeps output 1, the second "c" stops the call, and "d"
// is not reached. That makes 3 + 1 = 4 keys.
TEST(FstBytesTest, ExtendIterTakesPairsAndStopsAtTheFirstOrderError) {
  VecWriter out;
  auto b = std::move(*Builder::create(out));
  const std::vector<std::pair<std::string, uint64_t>> pairs = {{"a", 4}, {"ab", 0}, {"b", 9}};
  ASSERT_TRUE(b->extend_iter(pairs));
  const std::vector<std::pair<std::string, uint64_t>> bad = {{"c", 1}, {"c", 2}, {"d", 3}};
  auto dup = b->extend_iter(bad);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().to_string(), "Error inserting duplicate key: c.");
  ASSERT_TRUE(b->into_inner());
  const Fst fst = open(out.take());
  EXPECT_EQ(fst.len(), 4u);
  EXPECT_EQ(fst.get("a"), 4u);
  EXPECT_EQ(fst.get("ab"), 0u);
  EXPECT_EQ(fst.get("b"), 9u);
  EXPECT_EQ(fst.get("c"), 1u);
  EXPECT_EQ(fst.get("d"), std::nullopt);
}

TEST(FstBytesTest, SharedSuffixesAreWrittenOnce) {
  // Both keys end in the same "xyz" suffix node chain, which is written once.
  const auto shared = build({{"axyz", 0}, {"bxyz", 0}});
  const auto single = build({{"axyz", 0}});
  // The bound is the size with both chains written out: twice the node bytes of one key plus the
  // 32 fixed bytes once.
  EXPECT_LT(shared.size(), 2 * single.size() - 32);
  const Fst fst = open(shared);
  EXPECT_EQ(fst.get("axyz"), 0u);
  EXPECT_EQ(fst.get("bxyz"), 0u);
  EXPECT_EQ(fst.get("cxyz"), std::nullopt);
}

TEST(FstBytesTest, OpenChecksAndTexts) {
  // One byte short of the 32 that header and trailer need.
  auto short_ = Fst::open(SharedBytes(std::vector<uint8_t>(31, 0)));
  ASSERT_FALSE(short_);
  EXPECT_EQ(short_.error().fst()->kind(), raw::Error::Kind::NotAnFst);
  EXPECT_EQ(short_.error().to_string(),
            "Error opening FST: An unknown error occurred. This usually means you're trying\nto read data that isn't "
            "actually an encoded FST.");

  // Root address 0 is valid only in a file of exactly 32 bytes, as for the lone empty key below;
  // with 40 bytes it is refused.
  std::vector<uint8_t> forty(40, 0);
  forty[0] = 2;
  auto zero_root = Fst::open(SharedBytes(forty));
  ASSERT_FALSE(zero_root);
  EXPECT_EQ(zero_root.error().fst()->kind(), raw::Error::Kind::NotAnFst);

  auto v3 = build({{"a", 1}});
  // Byte 0 is the low byte of the little-endian version; the rest of the file stays valid, so only
  // the version can be the cause.
  v3[0] = 3;
  auto mismatch = Fst::open(SharedBytes(v3));
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().fst()->kind(), raw::Error::Kind::VersionMismatch);
  EXPECT_EQ(mismatch.error().fst()->expected(), 2u);
  EXPECT_EQ(mismatch.error().fst()->got(), 3u);
  EXPECT_EQ(mismatch.error().to_string().substr(0, 63),
            "Error opening FST: expected API version 2, got API version 3.\nT");

  // Only the empty key: 32 bytes, root address 0.
  const Fst only_empty = open(build({{"", 0}}));
  EXPECT_EQ(only_empty.get(""), 0u);
  EXPECT_EQ(only_empty.get("a"), std::nullopt);
  auto s = only_empty.range().into_stream();
  EXPECT_EQ(testing::collect(s), (std::vector<std::pair<std::string, uint64_t>>{{"", 0}}));

  auto map = Map::from_bytes(build({{"k", 4}}));
  ASSERT_TRUE(map);
  EXPECT_EQ(map->get("k"), 4u);
}

TEST(FstBytesTest, ErrorTexts) {
  EXPECT_EQ(format_bytes(bytes({'a', 'b', 'c'})), "abc");
  // 255 cannot occur in UTF-8, so the key is printed as a list of numbers instead of text.
  EXPECT_EQ(format_bytes(bytes({255, 0})), "[255, 0]");
  EXPECT_EQ(raw::Error::type_mismatch(0, 1).to_string(), "Error opening FST: expected type 0, got type 1.");
  EXPECT_EQ(raw::Error::from_utf8({0xFF}, 0, 1).to_string(), "invalid utf-8 sequence of 1 bytes from index 0");
  // 0xE2 0x82 starts a three-byte sequence that ends too early; std::nullopt marks this case,
  // where no length of the bad part can be given.
  EXPECT_EQ(raw::Error::from_utf8({0xE2, 0x82}, 0, std::nullopt).to_string(),
            "incomplete utf-8 byte sequence from index 0");
  const Error io(IoError(IoErrorKind::Other, "disk gone"));
  EXPECT_EQ(io.to_string(), "disk gone");
  EXPECT_EQ(io.debug(), "Io(" + IoError(IoErrorKind::Other, "disk gone").debug() + ")");
}

// A sink that fails every write.
class FailingWriter final : public Write {
 public:
  IoResult<size_t> write(std::span<const uint8_t>) override {
    return std::unexpected(IoError(IoErrorKind::StorageFull, "no space"));
  }
  // Flushing succeeds, so the error seen by the test can only come from write.
  IoResult<void> flush() override { return {}; }
};

TEST(FstBytesTest, SinkFailuresAreIoErrors) {
  FailingWriter sink;
  // The builder writes to the sink while it is being created, so the failure appears here, before
  // any insert.
  auto b = Builder::create(sink);
  ASSERT_FALSE(b);
  ASSERT_TRUE(b.error().io());
  EXPECT_EQ(b.error().io()->message(), "no space");
}

}  // namespace
}  // namespace sevrik::fst
