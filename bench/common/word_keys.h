// Sorted, distinct word-like keys for the transducer and sorted-table benchmarks: lower-case
// ASCII words of 3 to 14 letters drawn from a fixed seed, so every run measures the same keys.
//
// Thread safety: pure function.
#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace sevrik::bench {

inline std::vector<std::string> sorted_word_keys(size_t count, uint64_t seed = 42) {
  std::mt19937_64 rng(seed);
  std::set<std::string> s;
  while (s.size() < count) {
    std::string w(3 + rng() % 12, 'a');
    for (auto& c : w) c = static_cast<char>('a' + rng() % 26);
    s.insert(std::move(w));
  }
  return std::vector<std::string>(s.begin(), s.end());
}

}  // namespace sevrik::bench
