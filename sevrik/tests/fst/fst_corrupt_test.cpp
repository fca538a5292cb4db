// Damaged transducers: lookups and streams must stop cleanly and never read outside the
// bytes (run under AddressSanitizer in CI).
#include <gtest/gtest.h>

#include <random>

#include "fst/union.h"
#include "fst_test_util.h"

namespace sevrik::fst {
namespace {

using testing::build;

std::vector<std::pair<std::string, uint64_t>> sample_entries() {
  std::mt19937_64 rng(11);
  std::map<std::string, uint64_t> m;
  for (int i = 0; i < 400; ++i) {
    std::string k;
    const int len = 1 + static_cast<int>(rng() % 8);
    for (int j = 0; j < len; ++j) k.push_back(static_cast<char>(rng() % 3 == 0 ? rng() % 256 : 'a' + rng() % 6));
    m[k] = rng() % 5000;
  }
  // A node above 32 transitions, so the input index is exercised too.
  for (int b = 0; b < 60; ++b) m[std::string("w") + static_cast<char>(b + 60)] = b;
  return {m.begin(), m.end()};
}

// Exercises every read path over possibly damaged bytes. Streams are capped so that a
// damaged graph with very many paths cannot run for long.
void exercise(const std::vector<uint8_t>& bytes, const std::vector<std::pair<std::string, uint64_t>>& entries) {
  // Copy into an exactly sized heap buffer so that the sanitizer sees any overrun.
  auto fst = Fst::open(SharedBytes::copy_from(std::span<const uint8_t>(bytes)));
  if (!fst) return;
  for (size_t i = 0; i < entries.size(); i += 7) {
    (void)fst->get(entries[i].first);
    (void)fst->get(entries[i].first + "q");
  }
  (void)fst->get("");
  (void)fst->empty_final_output();
  auto s = fst->range().into_stream();
  for (int i = 0; i < 2000 && s.next(); ++i) {
  }
  auto b = fst->range().ge(entries[entries.size() / 2].first).lt("w~").into_stream();
  for (int i = 0; i < 2000 && b.next(); ++i) {
  }
  auto g = fst->range().gt(entries[3].first).into_stream();
  for (int i = 0; i < 50 && g.next(); ++i) {
  }
}

TEST(FstCorruptTest, FlippedBytesNeverReadOutside) {
  const auto entries = sample_entries();
  const auto good = build(entries);
  std::mt19937_64 rng(5);
  for (size_t pos = 0; pos < good.size(); ++pos) {
    for (int round = 0; round < 3; ++round) {
      auto bad = good;
      bad[pos] ^= static_cast<uint8_t>(1u << (rng() % 8));
      if (round == 2) bad[pos] = static_cast<uint8_t>(rng());
      exercise(bad, entries);
    }
  }
}

TEST(FstCorruptTest, TruncatedAndOverwrittenFooters) {
  const auto entries = sample_entries();
  const auto good = build(entries);
  for (size_t cut = 0; cut < good.size(); cut += 13) {
    std::vector<uint8_t> bad(good.begin(), good.begin() + cut);
    exercise(bad, entries);
    // Keep the footer but lose the nodes before it.
    std::vector<uint8_t> tail(good.begin() + std::min(cut, good.size() - 16), good.end());
    std::vector<uint8_t> front(good.begin(), good.begin() + 16);
    front.insert(front.end(), tail.begin(), tail.end());
    exercise(front, entries);
  }
  // Root addresses far outside the data.
  for (uint64_t root : {uint64_t{5}, uint64_t(good.size()), uint64_t(good.size() - 9), ~uint64_t{0}}) {
    auto bad = good;
    for (int i = 0; i < 8; ++i) bad[bad.size() - 8 + i] = static_cast<uint8_t>(root >> (8 * i));
    exercise(bad, entries);
  }
}

TEST(FstCorruptTest, CorruptionIsReported) {
  // A root whose only transition points below the start of the data.
  std::vector<uint8_t> f = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  f.push_back(0xFF);  // delta 255 > the node's first byte (16)
  f.push_back(0x10);
  f.push_back(0x80 | common_index('a'));
  for (int i = 0; i < 8; ++i) f.push_back(i == 0 ? 1 : 0);
  for (int i = 0; i < 8; ++i) f.push_back(i == 0 ? 18 : 0);
  auto fst = Fst::open(SharedBytes(f));
  ASSERT_TRUE(fst);
  bool corrupt = false;
  EXPECT_EQ(fst->get("a", &corrupt), std::nullopt);
  EXPECT_TRUE(corrupt);
  EXPECT_EQ(fst->get("b", &corrupt), std::nullopt);
  EXPECT_FALSE(corrupt);
  auto s = fst->range().into_stream();
  EXPECT_FALSE(s.next());
  EXPECT_TRUE(s.corrupted());
  std::vector<std::unique_ptr<Streamer>> inputs;
  inputs.push_back(fst->range().into_streamer());
  Union u(std::move(inputs));
  EXPECT_FALSE(u.next());
  EXPECT_TRUE(u.corrupted());
}

}  // namespace
}  // namespace sevrik::fst
