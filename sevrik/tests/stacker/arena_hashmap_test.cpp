/*
 * Checks a hash map that keeps its keys and values as packed records in a memory arena, along with
 * the hash and the byte comparison beneath it. Updates go through one call that hands the old
 * value, if there is one, to a function and stores what it returns. One map type owns its arena;
 * the shared type is given the arena on each call, which has to be the one its records were
 * written to. The tests pin down when the table grows, the record layout, the iteration order and
 * what is left after a failed update.
 */
#include "stacker/arena_hashmap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <string_view>

namespace sevrik {
namespace {

std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Adds 1 to the key's counter (starting at 1).
Result<uint32_t> bump(ArenaHashMap& map, std::string_view key) {
  // The function gets nullopt for a new key, and the value it returns is both stored and handed
  // back to the caller.
  return map.mutate_or_create<uint32_t>(bytes(key), [](std::optional<uint32_t> v) { return v ? *v + 1 : 1u; });
}

TEST(MurmurHash2Test, ReferenceVectors) {
  const struct {
    std::string_view key;
    uint32_t hash;
  } cases[] = {
      {"", 0xD883A4E0},      {"a", 0x1B292F1D},    {"ab", 0x91EAEC4A},          {"abc", 0x7B292B52},
      {"abcd", 0x9A4A761A},  {"abcde", 0xB223E56E}, {"hello world", 0x6C171617},
      {"The quick brown fox jumps over the lazy dog", 0xF2768273},
  };
  // MurmurHash2 takes four bytes at a time and treats the remaining one to three separately, so
  // the keys cover each remainder. The expected values matter beyond this test because iteration
  // order follows the hash.
  for (const auto& c : cases) EXPECT_EQ(murmurhash2(bytes(c.key)), c.hash) << '"' << c.key << '"';
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(murmurhash2(all), 0xA8ACAAFCu);
}

TEST(FastShortSliceCompareTest, IsByteEqualityAtEveryLength) {
  std::mt19937 rng(3);
  for (size_t n = 0; n <= 70; ++n) {
    std::vector<uint8_t> a(n);
    for (auto& b : a) b = static_cast<uint8_t>(rng());
    // The copy has the same content at another address, so equality cannot come from comparing
    // pointers.
    EXPECT_TRUE(fast_short_slice_compare(a, std::vector<uint8_t>(a))) << n;
    for (size_t i = 0; i < n; ++i) {  // a difference at any position is seen
      auto b = a;
      // Flipping one bit always changes the byte, whatever its random value.
      b[i] ^= 0x10;
      EXPECT_FALSE(fast_short_slice_compare(a, b)) << n << " at " << i;
    }
    std::vector<uint8_t> longer(a);
    // All the shared bytes agree, so only the lengths can tell these two apart.
    longer.push_back(0);
    EXPECT_FALSE(fast_short_slice_compare(a, longer)) << n;
  }
}

TEST(ArenaHashMapTest, TableGrowsAtTheStartOfTheNextCall) {
  ArenaHashMap map;
  EXPECT_EQ(map.capacity(), 4u);
  // Four slots make up the 32 bytes, 8 for each.
  EXPECT_EQ(map.mem_usage(), 32u);
  ASSERT_TRUE(bump(map, "a"));
  ASSERT_TRUE(bump(map, "b"));
  EXPECT_EQ(map.capacity(), 4u);  // two entries in four slots: not yet
  ASSERT_EQ(*bump(map, "a"), 2u);  // an existing key: the table still grows first
  EXPECT_EQ(map.capacity(), 8u);
  ASSERT_TRUE(bump(map, "c"));
  ASSERT_TRUE(bump(map, "d"));
  EXPECT_EQ(map.capacity(), 8u);
  // Before a call does its work, the table doubles if at least half the slots are in use. The call
  // for "d" saw 3 of 8 and left the size alone; this one sees 4 of 8 and goes to 16.
  ASSERT_TRUE(bump(map, "e"));  // a new key when four of eight are used
  EXPECT_EQ(map.capacity(), 16u);
  EXPECT_EQ(map.len(), 5u);
  EXPECT_EQ(map.get<uint32_t>(bytes("a")), 2u);
  for (std::string_view k : {"b", "c", "d", "e"}) EXPECT_EQ(map.get<uint32_t>(bytes(k)), 1u) << k;
  EXPECT_EQ(map.get<uint32_t>(bytes("f")), std::nullopt);
  EXPECT_EQ(map.capacity(), 16u);  // get never grows the table
}

TEST(ArenaHashMapTest, WithCapacityTakesTheLargestPowerOfTwoBelow) {
  // 1000 is rounded down to 512, while an exact power of two such as 1024 is kept.
  EXPECT_EQ(ArenaHashMap::with_capacity(1000).capacity(), 512u);
  EXPECT_EQ(ArenaHashMap::with_capacity(1024).capacity(), 1024u);
  ArenaHashMap one = ArenaHashMap::with_capacity(1);
  EXPECT_EQ(one.capacity(), 1u);
  ASSERT_TRUE(bump(one, "x"));
  EXPECT_EQ(one.capacity(), 1u);
  // The one slot is taken: looking up another key ends after the whole table.
  EXPECT_EQ(one.get<uint32_t>(bytes("y")), std::nullopt);
  EXPECT_EQ(one.get<uint32_t>(bytes("x")), 1u);
  ASSERT_TRUE(bump(one, "y"));  // grows to max(8, 2) before the lookup
  EXPECT_EQ(one.capacity(), 8u);
  EXPECT_EQ(one.len(), 2u);
}

TEST(ArenaHashMapDeathTest, WithCapacityZeroIsAProgrammingError) {
  // The call runs in a child process and its error output is matched against the text, so the
  // abort does not end the test run. Zero has no power of two at or below it.
  EXPECT_DEATH(ArenaHashMap::with_capacity(0), "assertion failed: n > 0");
}

TEST(ArenaHashMapTest, EntriesAreLengthKeyValueRecordsInTheArena) {
  ArenaHashMap map;
  ASSERT_TRUE(map.mutate_or_create<uint32_t>(bytes("ab"), [](std::optional<uint32_t>) { return 7u; }));
  const auto& arena = map.arena();
  // A record is a 2-byte little-endian key length, the key and the value, with no padding between
  // them: 2 + 2 + 4 = 8 bytes here.
  const auto record = arena.slice(ArenaAddr::new_addr(0, 0), 8);
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.end()),
            (std::vector<uint8_t>{0x02, 0x00, 'a', 'b', 0x07, 0x00, 0x00, 0x00}));
  // The value address is the record's start plus 2 plus the key length. An odd key length
  // therefore leaves the value unaligned, and it has to be read through the arena, not through a
  // cast pointer.
  EXPECT_EQ(*map.get_value_addr(bytes("ab")), ArenaAddr::new_addr(0, 4));
}

TEST(ArenaHashMapTest, EmptyKeyIsAKey) {
  ArenaHashMap map;
  EXPECT_EQ(map.get<uint32_t>(bytes("")), std::nullopt);
  // A key of length 0 still takes a slot and a record, so a used slot must not be recognised by
  // its key length.
  ASSERT_EQ(*bump(map, ""), 1u);
  ASSERT_EQ(*bump(map, ""), 2u);
  ASSERT_TRUE(bump(map, "x"));
  EXPECT_EQ(map.len(), 2u);
  EXPECT_EQ(map.get<uint32_t>(bytes("")), 2u);
}

TEST(ArenaHashMapTest, LongKeysAreRefusedNotCut) {
  ArenaHashMap map;
  // The limit is the largest number that fits in the 2-byte length of a record; 65,536 would wrap
  // to 0.
  const std::string longest(SharedArenaHashMap::kMaxKeyLen, 'k');
  ASSERT_EQ(*bump(map, longest), 1u);
  EXPECT_EQ(map.get<uint32_t>(bytes(longest)), 1u);
  // One byte more: refused, and it does not land on the entry of its first 65,535 bytes.
  const std::string too_long = longest + "!";
  auto refused = bump(map, too_long);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), SevrikError::Kind::InvalidArgument);
  EXPECT_EQ(refused.error().to_string(),
            "An invalid argument was passed: 'a hash-map key has at most 65535 bytes, this one has 65536'");
  // A lookup of the long key is a plain miss. It too must not cut the key down to the stored one.
  EXPECT_EQ(map.get<uint32_t>(bytes(too_long)), std::nullopt);
  EXPECT_EQ(map.get<uint32_t>(bytes(longest)), 1u);
  EXPECT_EQ(map.len(), 1u);
}

TEST(ArenaHashMapTest, AgreesWithAStdMapAcrossResizesAndPages) {
  ArenaHashMap map;
  std::map<std::string, uint32_t> expected;
  std::mt19937 rng(9);
  for (int i = 0; i < 200000; ++i) {
    // Mostly short keys with repeats, some long enough to cross pages quickly.
    std::string key = "t" + std::to_string(rng() % 50000);
    if (rng() % 100 == 0) key += std::string(rng() % 5000, static_cast<char>('a' + rng() % 26));
    // Indexing the std::map creates a missing counter at 0, so both sides start at 1 for a new
    // key.
    ASSERT_EQ(*bump(map, key), ++expected[key]);
  }
  EXPECT_EQ(map.len(), expected.size());
  EXPECT_GT(map.arena().num_pages(), 1u);
  // Growth comes before an insert, so after it at most half the slots are used.
  EXPECT_LE(2 * map.len(), map.capacity());
  std::map<std::string, uint32_t> seen;
  auto it = map.iter();
  while (auto entry = it.next()) {
    const std::string key(entry->key.begin(), entry->key.end());
    // The iterator gives the address of the value, and the caller reads it with the type that was
    // stored. A failed emplace would mean that an entry came up twice, for instance after a
    // resize.
    EXPECT_TRUE(seen.emplace(key, map.arena().read<uint32_t>(entry->value_addr)).second) << key;
  }
  EXPECT_EQ(seen, expected);
}

TEST(ArenaHashMapTest, IterFollowsTableOrder) {
  ArenaHashMap map;
  for (std::string_view k : {"alpha", "beta", "gamma"}) ASSERT_TRUE(bump(map, k));
  // The slots worked out below use the mask 7. The third insert found two of four slots taken and
  // grew the table to eight.
  ASSERT_EQ(map.capacity(), 8u);
  // (hash + 1) & 7: alpha -> slot 7, beta -> 6, gamma -> 2.
  EXPECT_EQ((murmurhash2(bytes("alpha")) + 1) & 7, 7u);
  EXPECT_EQ((murmurhash2(bytes("beta")) + 1) & 7, 6u);
  EXPECT_EQ((murmurhash2(bytes("gamma")) + 1) & 7, 2u);
  std::vector<std::string> order;
  auto it = map.iter();
  while (auto entry = it.next()) order.emplace_back(entry->key.begin(), entry->key.end());
  // Iteration walks the slots upwards, 2, 6 and 7, which here is the reverse of the insertion
  // order.
  EXPECT_EQ(order, (std::vector<std::string>{"gamma", "beta", "alpha"}));
}

TEST(SharedArenaHashMapTest, SharesTheCallersArenaAndPropagatesUpdateErrors) {
  MemoryArena arena;
  SharedArenaHashMap a;
  SharedArenaHashMap b;
  struct Pair {
    uint32_t x;
    uint16_t y;
  };
  ASSERT_TRUE(a.mutate_or_create<Pair>(bytes("k"), arena, [](std::optional<Pair>) { return Pair{1, 2}; }));
  // Both maps put records in one arena but have their own slots, so the same key in each is a
  // separate entry.
  ASSERT_TRUE(b.mutate_or_create<Pair>(bytes("k"), arena, [](std::optional<Pair>) { return Pair{3, 4}; }));
  EXPECT_EQ(a.get<Pair>(bytes("k"), arena)->x, 1u);
  EXPECT_EQ(b.get<Pair>(bytes("k"), arena)->y, 4u);
  // A failing update stores nothing, for a new key and for an existing one.
  auto failing = [](std::optional<Pair>) -> Result<Pair> { return fail(SevrikError::internal_error("no")); };
  EXPECT_FALSE(a.mutate_or_create<Pair>(bytes("new"), arena, failing));
  EXPECT_FALSE(a.mutate_or_create<Pair>(bytes("k"), arena, failing));
  EXPECT_EQ(a.len(), 1u);
  EXPECT_EQ(a.get<Pair>(bytes("new"), arena).has_value(), false);
  EXPECT_EQ(a.get<Pair>(bytes("k"), arena)->x, 1u);
}

TEST(SharedArenaHashMapTest, AFullArenaIsAnError) {
  MemoryArena arena;
  while (arena.num_pages() < MemoryArena::kMaxNumPages) ASSERT_TRUE(arena.add_page(MemoryArena::kPageSize - 10));
  SharedArenaHashMap map;
  auto one = [](std::optional<uint32_t>) { return 1u; };
  ASSERT_TRUE(map.mutate_or_create<uint32_t>(bytes("abcd"), arena, one));  // 2 + 4 + 4 bytes fit
  // This record needs 2 + 1 + 4 = 7 bytes. The last page is used up and no further page may be
  // added.
  auto full = map.mutate_or_create<uint32_t>(bytes("e"), arena, one);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind(), SevrikError::Kind::InternalError);
  EXPECT_EQ(map.len(), 1u);
  EXPECT_EQ(map.get<uint32_t>(bytes("e"), arena), std::nullopt);
  // Updating an existing key needs no space and still works.
  EXPECT_EQ(*map.mutate_or_create<uint32_t>(bytes("abcd"), arena, [](std::optional<uint32_t> v) { return *v + 1; }), 2u);
}

}  // namespace
}  // namespace sevrik
