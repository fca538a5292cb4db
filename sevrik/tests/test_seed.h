// The seed of a randomised test: SEVRIK_TEST_SEED when it is set (to replay a failure),
// otherwise a fresh one. Either way it is printed, so that any run can be repeated:
//
//   SEVRIK_TEST_SEED=1234 ./sevrik_doc_tests --gtest_filter='DocCodecFuzzTest.*'
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace sevrik::testing {

inline uint64_t test_seed() {
  uint64_t seed;
  if (const char* given = std::getenv("SEVRIK_TEST_SEED"); given != nullptr && *given != '\0') {
    seed = std::strtoull(given, nullptr, 10);
  } else {
    seed = (uint64_t{std::random_device{}()} << 32) | std::random_device{}();
  }
  std::fprintf(stderr, "seed %llu (replay with SEVRIK_TEST_SEED=%llu)\n", static_cast<unsigned long long>(seed),
               static_cast<unsigned long long>(seed));
  return seed;
}

}  // namespace sevrik::testing
