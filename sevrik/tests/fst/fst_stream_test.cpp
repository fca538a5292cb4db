// Bounded streams, automata and unions over transducers.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "fst/union.h"
#include "fst_test_util.h"

namespace sevrik::fst {
namespace {

using testing::build;
using testing::collect;
using testing::open;
using Items = std::vector<std::pair<std::string, uint64_t>>;

// These tests build transducer bytes in memory from small key lists or random keys, open them,
// drain streams over them and compare the result with literal lists or with an ordered map. Bound
// tests describe both ends as a BoundCase, which run turns into builder calls before keys_of drops
// the outputs. Automaton tests go through search instead of range, and the union test merges one
// streamer per transducer. Reading a stream consumes it, so a new one is made for each full pass.
std::vector<std::string> keys_of(const Items& items) {
  std::vector<std::string> out;
  for (const auto& [k, v] : items) out.push_back(k);
  return out;
}

// An empty optional leaves that side unbounded, which differs from a bound on the empty key.
// BoundsTable is the reader of expected; run ignores it, so other tests may pass an empty list
// there and compare with their own.
struct BoundCase {
  const char* name;
  std::optional<std::pair<char, std::string>> lower;  // 'i' included, 'e' excluded
  std::optional<std::pair<char, std::string>> upper;
  std::vector<std::string> expected;
};

// The bound calls discard their return value, so this relies on them changing b in place. A bound
// letter other than 'i' counts as excluded.
std::vector<std::string> run(const Fst& fst, const BoundCase& c) {
  auto b = fst.range();
  if (c.lower) c.lower->first == 'i' ? b.ge(c.lower->second) : b.gt(c.lower->second);
  if (c.upper) c.upper->first == 'i' ? b.le(c.upper->second) : b.lt(c.upper->second);
  auto s = b.into_stream();
  return keys_of(collect(s));
}

TEST(FstStreamTest, BoundsTable) {
  const Fst fst = open(build({{"a", 1}, {"b", 2}, {"ba", 3}, {"c", 4}}));
  using P = std::pair<char, std::string>;
  // Bounds need not be stored keys: "bb" sorts after "ba" and before "c", so "ge bb" starts at
  // "c". Crossed bounds such as "ge c le a" must give an empty stream, not an error.
  const std::vector<BoundCase> cases = {
      {"none", {}, {}, {"a", "b", "ba", "c"}},
      {"ge b", P{'i', "b"}, {}, {"b", "ba", "c"}},
      {"gt b", P{'e', "b"}, {}, {"ba", "c"}},
      {"le b", {}, P{'i', "b"}, {"a", "b"}},
      {"lt b", {}, P{'e', "b"}, {"a"}},
      {"ge bb", P{'i', "bb"}, {}, {"c"}},
      {"ge d", P{'i', "d"}, {}, {}},
      {"ge c le a", P{'i', "c"}, P{'i', "a"}, {}},
      {"gt empty", P{'e', ""}, {}, {"a", "b", "ba", "c"}},
      {"lt empty", {}, P{'e', ""}, {}},
      {"ge 0", P{'i', "0"}, {}, {"a", "b", "ba", "c"}},
      {"gt ba lt c", P{'e', "ba"}, P{'e', "c"}, {}},
      {"ge b lt ba", P{'i', "b"}, P{'e', "ba"}, {"b"}},
      {"ge bz", P{'i', "bz"}, P{'i', "c"}, {"c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(fst, c), c.expected) << c.name;

  // A later bound on the same side replaces the earlier one.
  auto s = fst.range().ge("a").ge("b").into_stream();
  EXPECT_EQ(keys_of(collect(s)), (std::vector<std::string>{"b", "ba", "c"}));
}

TEST(FstStreamTest, EmptyKeyBounds) {
  // The empty key sorts before all others. So an upper bound of "" keeps at most that one key,
  // "gt" drops it alone, and "lt" leaves nothing.
  const Fst with_empty = open(build({{"", 7}, {"a", 1}, {"b", 2}}));
  using P = std::pair<char, std::string>;
  EXPECT_EQ(run(with_empty, {"none", {}, {}, {"", "a", "b"}}), (std::vector<std::string>{"", "a", "b"}));
  EXPECT_EQ(run(with_empty, {"le empty", {}, P{'i', ""}, {}}), (std::vector<std::string>{""}));
  EXPECT_EQ(run(with_empty, {"gt empty", P{'e', ""}, {}, {}}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(run(with_empty, {"ge empty", P{'i', ""}, {}, {}}), (std::vector<std::string>{"", "a", "b"}));
  EXPECT_EQ(run(with_empty, {"lt empty", {}, P{'e', ""}, {}}), (std::vector<std::string>{}));
  auto s = with_empty.range().into_stream();
  // run returns keys without outputs, so the empty key's value is checked on a stream of its own.
  EXPECT_EQ(collect(s).front().second, 7u);

  const Fst without = open(build({{"a", 1}}));
  EXPECT_EQ(without.get(""), std::nullopt);
  // An included bound on "" must not invent the key: the set holds only "a", which lies above the
  // bound.
  EXPECT_EQ(run(without, {"le empty", {}, P{'i', ""}, {}}), (std::vector<std::string>{}));
}

// Accepts keys of even length only, and never continues past 3 bytes.
struct EvenLength {
  using State = int;
  State start() const { return 0; }
  State accept(const State& s, uint8_t) const { return s + 1; }
  bool is_match(const State& s) const { return s % 2 == 0; }
  bool may_match(const State& s) const { return s < 3; }
};
static_assert(Automaton<EvenLength>);

TEST(FstStreamTest, AutomatonFiltersAndPrunes) {
  const Fst fst = open(build({{"", 1}, {"a", 2}, {"ab", 3}, {"abc", 4}, {"abcd", 5}, {"b", 6}, {"bc", 7}}));
  auto s = fst.search(EvenLength{}).into_stream();
  // "a", "b" and "abc" fail on odd length. "abcd" has even length, but the state after "abc" is 3,
  // where may_match is false, so the stream never descends to it.
  EXPECT_EQ(collect(s), (Items{{"", 1}, {"ab", 3}, {"bc", 7}}));
  // An automaton that rejects the empty string never yields it.
  struct NonEmpty {
    using State = int;
    State start() const { return 0; }
    // State 1 means at least one byte was read. The empty key leaves the automaton in state 0,
    // which does not match, so "a" comes first.
    State accept(const State&, uint8_t) const { return 1; }
    bool is_match(const State& s) const { return s == 1; }
    bool may_match(const State&) const { return true; }
  };
  auto t = fst.search(NonEmpty{}).into_stream();
  EXPECT_EQ(collect(t).front().first, "a");
}

TEST(FstStreamTest, StreamOutputsMatchLookups) {
  std::mt19937_64 rng(3);
  std::map<std::string, uint64_t> m;
  // Lengths 0 to 5 over four letters allow 1365 different keys, so 3000 draws must repeat some.
  // The map keeps the last value for a repeated key and hands the builder sorted, unique entries.
  for (int i = 0; i < 3000; ++i) {
    std::string k;
    const int len = static_cast<int>(rng() % 6);
    for (int j = 0; j < len; ++j) k.push_back(static_cast<char>('a' + rng() % 4));
    m[k] = rng() % 100000;
  }
  const Fst fst = open(build(Items(m.begin(), m.end())));
  auto s = fst.range().into_stream();
  const Items all = collect(s);
  EXPECT_EQ(all, Items(m.begin(), m.end()));
  for (const auto& [k, v] : all) EXPECT_EQ(fst.get(k), v);
  // Random bounds against the ordered map.
  for (int i = 0; i < 300; ++i) {
    // The fill letters only set the length, 0 to 3; the loops below overwrite them. Either bound
    // may be empty, and lo may sort after hi, in which case the expected list is empty.
    std::string lo(rng() % 4, 'a'), hi(rng() % 4, 'c');
    for (auto& ch : lo) ch = static_cast<char>('a' + rng() % 4);
    for (auto& ch : hi) ch = static_cast<char>('a' + rng() % 4);
    const bool lo_inc = rng() % 2, hi_inc = rng() % 2;
    Items want;
    for (const auto& [k, v] : m) {
      if (lo_inc ? k < lo : k <= lo) continue;
      if (hi_inc ? k > hi : k >= hi) continue;
      want.emplace_back(k, v);
    }
    auto b = fst.range();
    lo_inc ? b.ge(lo) : b.gt(lo);
    hi_inc ? b.le(hi) : b.lt(hi);
    auto st = b.into_stream();
    EXPECT_EQ(collect(st), want) << lo << " " << hi;
  }
}

TEST(FstStreamTest, LongKeysGrowTheBuffer) {
  std::string a(128, 'x'), b(200, 'x'), c(300, 'y');
  // At index 128 the second key has 'q', below the 'x' of b, and at index 150 b has 'z'. The
  // entries are therefore already in key order: a, a + "q", b, c.
  b[150] = 'z';
  const Fst fst = open(build({{a, 1}, {a + "q", 2}, {b, 3}, {c, 4}}));
  EXPECT_EQ(fst.get(b), 3u);
  EXPECT_EQ(fst.get(c), 4u);
  auto s = fst.range().into_stream();
  EXPECT_EQ(s.key_capacity(), 128u);
  EXPECT_EQ(collect(s), (Items{{a, 1}, {a + "q", 2}, {b, 3}, {c, 4}}));
  // The longest key has 300 bytes, so doubling from 128 passes 256 and stops at 512.
  EXPECT_EQ(s.key_capacity(), 512u);
  auto t = fst.range().gt(a).lt(c).into_stream();
  EXPECT_EQ(collect(t), (Items{{a + "q", 2}, {b, 3}}));
  Buffer buf;
  // Filling the buffer exactly does not grow it; the 129th byte does. pop returns the contents as
  // they were before the removal, hence 129 bytes while len is already back to 128.
  for (int i = 0; i < 128; ++i) buf.push(1);
  EXPECT_EQ(buf.capacity(), 128u);
  buf.push(2);
  EXPECT_EQ(buf.capacity(), 256u);
  EXPECT_EQ(buf.pop().size(), 129u);
  EXPECT_EQ(buf.len(), 128u);
}

std::unique_ptr<Streamer> all_of(const Fst& fst) { return fst.range().into_streamer(); }

TEST(FstStreamTest, Union) {
  {
    Union empty({});
    EXPECT_FALSE(empty.next());
  }
  const Fst f0 = open(build({{"a", 1}, {"k", 7}}));
  const Fst f1 = open(build({{"b", 2}}));
  const Fst f2 = open(build({{"k", 3}, {"z", 9}}));
  std::vector<std::unique_ptr<Streamer>> inputs;
  inputs.push_back(all_of(f0));
  inputs.push_back(all_of(f1));
  inputs.push_back(all_of(f2));
  Union u(std::move(inputs));
  std::vector<std::pair<std::string, std::vector<std::pair<size_t, uint64_t>>>> got;
  while (auto item = u.next()) {
    std::vector<std::pair<size_t, uint64_t>> outs;
    for (const auto& o : item->outputs) outs.emplace_back(o.index, o.value);
    got.emplace_back(testing::str(item->key), outs);
  }
  using O = std::vector<std::pair<size_t, uint64_t>>;
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], std::make_pair(std::string("a"), O{{0, 1}}));
  EXPECT_EQ(got[1], std::make_pair(std::string("b"), O{{1, 2}}));
  // Both inputs 0 and 2 hold "k". The expected order puts value 3 from input 2 ahead of value 7
  // from input 0, so callers must use index and not the position in outputs.
  EXPECT_EQ(got[2], std::make_pair(std::string("k"), O{{2, 3}, {0, 7}}));
  EXPECT_EQ(got[3], std::make_pair(std::string("z"), O{{2, 9}}));
  EXPECT_FALSE(u.next());
  EXPECT_FALSE(u.corrupted());
}

}  // namespace
}  // namespace sevrik::fst
