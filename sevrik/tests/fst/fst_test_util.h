// Helpers shared by the transducer tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/write.h"
#include "fst/builder.h"
#include "fst/fst.h"
#include "fst/stream.h"

namespace sevrik::fst::testing {

// Writes entries through a builder into memory, reopens the bytes, and copies stream items into
// owned pairs that tests can compare directly. Keys must come in an order the builder accepts, as
// each insert is expected to succeed.
inline std::vector<uint8_t> build(const std::vector<std::pair<std::string, uint64_t>>& entries) {
  VecWriter out;
  auto b = Builder::create(out);
  EXPECT_TRUE(b);
  for (const auto& [k, v] : entries) EXPECT_TRUE((*b)->insert(k, v)) << k;
  EXPECT_TRUE((*b)->into_inner());
  return out.take();
}

inline Fst open(std::vector<uint8_t> bytes) {
  auto f = Fst::open(SharedBytes(std::move(bytes)));
  EXPECT_TRUE(f) << (f ? "" : f.error().to_string());
  // EXPECT_TRUE does not stop the test, so a failed open still has to return something: an empty
  // Fst.
  return f ? *f : Fst();
}

inline std::string str(std::span<const uint8_t> k) { return {reinterpret_cast<const char*>(k.data()), k.size()}; }

template <typename S>
std::vector<std::pair<std::string, uint64_t>> collect(S& s) {
  std::vector<std::pair<std::string, uint64_t>> out;
  while (auto item = s.next()) out.emplace_back(str(item->key), item->output);
  return out;
}

inline std::vector<uint8_t> bytes(std::initializer_list<int> b) {
  std::vector<uint8_t> v;
  for (int x : b) v.push_back(static_cast<uint8_t>(x));
  return v;
}

// The bytes between the 16-byte header and the 16-byte footer.
inline std::vector<uint8_t> body(const std::vector<uint8_t>& f) { return {f.begin() + 16, f.end() - 16}; }

// Reads little-endian, so bytes 1, 2 and six zeros give 513. The caller must ensure that pos + 8
// does not exceed the size.
inline uint64_t u64_at(const std::vector<uint8_t>& f, size_t pos) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v |= uint64_t{f[pos + i]} << (8 * i);
  return v;
}

}  // namespace sevrik::fst::testing
