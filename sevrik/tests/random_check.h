// What the whole-structure check programs (sevrik_fst_check, sevrik_sstable_check) share:
// their command line, random keys, and timing.
//
//   <check> [--keys N] [--seed S]      defaults: 1,000,000 keys, seed 1
//
// Thread safety: plain functions; a program runs them on its one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace sevrik::random_check {

using Clock = std::chrono::steady_clock;

struct Options {
  size_t keys = 1000000;
  uint64_t seed = 1;
};

// Reads `--keys N` and `--seed S` pairs; other words are passed over.
inline Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--keys") == 0) options.keys = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--seed") == 0) options.seed = std::strtoull(argv[i + 1], nullptr, 10);
  }
  return options;
}

inline double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A key of 1 to `max_len` bytes: mostly word-like over the first `letters` lower-case letters
// (so keys share prefixes and suffixes), one in 16 of arbitrary bytes.
inline std::string random_key(std::mt19937_64& rng, size_t max_len, unsigned letters) {
  const size_t len = 1 + rng() % max_len;
  std::string k(len, 'a');
  const bool binary = rng() % 16 == 0;
  for (auto& c : k) c = binary ? static_cast<char>(rng() % 256) : static_cast<char>('a' + rng() % letters);
  return k;
}

}  // namespace sevrik::random_check
