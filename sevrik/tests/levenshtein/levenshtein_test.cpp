// Levenshtein automata checked against a plain edit-distance table on random UTF-8 pairs,
// for each of the six builders, in whole-term and prefix form.
#include "levenshtein/levenshtein.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../test_seed.h"

namespace sevrik::levenshtein {
namespace {

// Characters of one to four UTF-8 bytes, few enough that random texts share many of them.
const std::vector<std::u32string> kPool = {U"a", U"b", U"c", U"é", U"ß", U"ж", U"中", U"語", U"€", U"😀", U"🎉"};

std::string utf8(const std::u32string& s) {
  std::string out;
  for (char32_t cp : s) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Edit distance over code points; with `transposition`, the optimal string alignment form.
int edit_distance(const std::u32string& a, const std::u32string& b, bool transposition) {
  std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (transposition && i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

Distance run(const LevenshteinDfa& dfa, const std::string& bytes) {
  uint32_t s = dfa.initial_state();
  for (char c : bytes) s = dfa.transition(s, static_cast<uint8_t>(c));
  return dfa.distance(s);
}

// What the automaton must say of a candidate: whole form, the distance if within `max`;
// prefix form, that of the shortest beginning within `max`.
Distance expected(const std::u32string& query, const std::u32string& candidate, int max, bool transposition,
                  bool prefix) {
  if (!prefix) {
    const int d = edit_distance(query, candidate, transposition);
    return d <= max ? Distance::Exact(static_cast<uint8_t>(d)) : Distance::AtLeast();
  }
  for (size_t len = 0; len <= candidate.size(); ++len) {
    const int d = edit_distance(query, candidate.substr(0, len), transposition);
    if (d <= max) return Distance::Exact(static_cast<uint8_t>(d));
  }
  return Distance::AtLeast();
}

std::u32string random_text(std::mt19937_64& rng, size_t max_len) {
  std::u32string s;
  const size_t len = std::uniform_int_distribution<size_t>(0, max_len)(rng);
  for (size_t i = 0; i < len; ++i) s += kPool[std::uniform_int_distribution<size_t>(0, kPool.size() - 1)(rng)];
  return s;
}

// The query with a few random insertions, deletions, substitutions and swaps, so that most
// candidates land near the distance limits.
std::u32string mutate(std::mt19937_64& rng, std::u32string s) {
  const int edits = std::uniform_int_distribution<int>(0, 3)(rng);
  for (int e = 0; e < edits; ++e) {
    const std::u32string c = kPool[std::uniform_int_distribution<size_t>(0, kPool.size() - 1)(rng)];
    const size_t at = std::uniform_int_distribution<size_t>(0, s.size())(rng);
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
      case 0: s.insert(at, c); break;
      case 1: if (at < s.size()) s.erase(at, 1); break;
      case 2: if (at < s.size()) s.replace(at, 1, c); break;
      default: if (at + 1 < s.size()) std::swap(s[at], s[at + 1]); break;
    }
  }
  if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) s += random_text(rng, 3);  // tails for the prefix form
  return s;
}

std::string show(const Distance& d) { return d.exact ? std::to_string(d.value) : std::string("beyond"); }

TEST(LevenshteinTest, AgreesWithEditDistanceOnRandomUtf8Pairs) {
  std::mt19937_64 rng(sevrik::testing::test_seed());
  for (uint8_t max = 0; max <= kMaxSupportedDistance; ++max) {
    for (bool transposition : {false, true}) {
      const LevenshteinAutomatonBuilder& builder = levenshtein_builder(max, transposition);
      for (bool prefix : {false, true}) {
        for (int q = 0; q < 250; ++q) {
          const std::u32string query = random_text(rng, 7);
          const LevenshteinDfa dfa = prefix ? builder.build_prefix_dfa(utf8(query)) : builder.build_dfa(utf8(query));
          for (int c = 0; c < 40; ++c) {
            const std::u32string candidate = c % 4 == 0 ? random_text(rng, 8) : mutate(rng, query);
            const Distance want = expected(query, candidate, max, transposition, prefix);
            const Distance got = run(dfa, utf8(candidate));
            ASSERT_EQ(got, want) << "distance " << int(max) << " transposition " << transposition << " prefix "
                                 << prefix << " query \"" << utf8(query) << "\" candidate \"" << utf8(candidate)
                                 << "\": got " << show(got) << ", want " << show(want);
          }
        }
      }
    }
  }
}

TEST(LevenshteinTest, DeadStateOnlyWhenNothingCanMatch) {
  const LevenshteinDfa dfa = levenshtein_builder(1, false).build_dfa("test");
  uint32_t s = dfa.initial_state();
  EXPECT_NE(s, kDeadState);
  for (char c : std::string("xy")) s = dfa.transition(s, static_cast<uint8_t>(c));
  EXPECT_EQ(s, kDeadState);  // two substitutions already
  EXPECT_EQ(dfa.transition(kDeadState, 't'), kDeadState);
  EXPECT_EQ(dfa.distance(kDeadState), Distance::AtLeast());

  // Bytes that cannot stand in UTF-8 kill the candidate; a cut-off sequence never matches.
  EXPECT_EQ(dfa.transition(dfa.initial_state(), 0xFF), kDeadState);
  EXPECT_EQ(dfa.transition(dfa.initial_state(), 0x80), kDeadState);
  EXPECT_EQ(run(dfa, "tes\xC3"), Distance::AtLeast());
  EXPECT_EQ(run(dfa, "tes\xC3\xA9"), Distance::Exact(1));
}

TEST(LevenshteinTest, PrefixFormAcceptsAnyTailAfterAMatch) {
  const LevenshteinDfa dfa = levenshtein_builder(0, false).build_prefix_dfa("tes");
  for (const char* candidate : {"tes", "test", "testing", "tes\xFF"}) EXPECT_EQ(run(dfa, candidate), Distance::Exact(0)) << candidate;
  for (const char* candidate : {"te", "tas", "xtes", ""}) EXPECT_EQ(run(dfa, candidate), Distance::AtLeast()) << candidate;
  // An empty query matches every candidate at its empty beginning.
  EXPECT_EQ(run(levenshtein_builder(2, true).build_prefix_dfa(""), "anything"), Distance::Exact(0));
}

// A text holding nearly every byte UTF-8 allows (all of ASCII, every continuation byte,
// every first byte): almost each byte is a class of its own, and the automaton still agrees
// with the edit distance on candidates one or two edits away, multi-byte edits included.
TEST(LevenshteinTest, ATextOfNearlyEveryByteValue) {
  std::u32string text;
  for (char32_t c = 1; c < 0x80; ++c) text += c;
  for (char32_t c = 0x80; c < 0xC0; ++c) text += c;                // C2 80 … C2 BF
  for (char32_t lead = 0xC3; lead <= 0xDF; ++lead) text += (lead - 0xC0) << 6;
  for (char32_t lead = 0xE1; lead <= 0xEF; ++lead) text += (lead - 0xE0) << 12;
  for (char32_t lead = 0xF1; lead <= 0xF4; ++lead) text += (lead - 0xF0) << 18;
  text += U"\u0800\U00010000";                                     // E0 and F0 first bytes
  std::mt19937_64 rng(sevrik::testing::test_seed());
  const LevenshteinDfa dfa = levenshtein_builder(1, true).build_dfa(utf8(text));
  for (int c = 0; c < 60; ++c) {
    std::u32string candidate = text;
    const int edits = c % 3;
    for (int e = 0; e < edits; ++e) {
      const size_t at = std::uniform_int_distribution<size_t>(0, candidate.size() - 2)(rng);
      const char32_t other = text[std::uniform_int_distribution<size_t>(0, text.size() - 1)(rng)];
      switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
        case 0: candidate.insert(at, 1, other); break;
        case 1: candidate.erase(at, 1); break;
        case 2: candidate[at] = other; break;
        default: std::swap(candidate[at], candidate[at + 1]); break;
      }
    }
    ASSERT_EQ(run(dfa, utf8(candidate)), expected(text, candidate, 1, true, false)) << "candidate " << c;
  }
  EXPECT_EQ(run(dfa, utf8(text) + "\xFF"), Distance::AtLeast());
}

TEST(LevenshteinTest, BuildersAreSharedProcessWide) {
  for (uint8_t max = 0; max <= kMaxSupportedDistance; ++max) {
    for (bool transposition : {false, true}) {
      const LevenshteinAutomatonBuilder& b = levenshtein_builder(max, transposition);
      EXPECT_EQ(&b, &levenshtein_builder(max, transposition));
      EXPECT_EQ(b.max_distance(), max);
      EXPECT_EQ(b.transposition_cost_one(), transposition);
    }
  }
}

}  // namespace
}  // namespace sevrik::levenshtein
