/*
 * Builds sstables in memory and opens them again, so that tests can compare whole tables, single
 * bytes or streamed keys. Keys go through a writer into a byte vector, that vector is opened as a
 * dictionary, and a stream from the dictionary is flattened into (key, ordinal) pairs. Failures on
 * the way are recorded as gtest expectations in the calling test.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/write.h"
#include "sstable/dictionary.h"
#include "sstable/writer.h"

namespace sevrik::sstable::testing {

// Keys must be strictly increasing, since the writer refuses others. The bytes are taken only
// after finish().
inline std::vector<uint8_t> void_table(const std::vector<std::string>& keys) {
  VecWriter out;
  Writer<VoidSSTable> w(out);
  for (const auto& k : keys) EXPECT_TRUE(w.insert(k, VoidValue{}));
  EXPECT_TRUE(w.finish());
  return out.take();
}

inline std::vector<uint8_t> range_table(const std::vector<std::pair<std::string, Range>>& entries) {
  VecWriter out;
  Writer<RangeSSTable> w(out);
  for (const auto& [k, r] : entries) EXPECT_TRUE(w.insert(k, r));
  EXPECT_TRUE(w.finish());
  return out.take();
}

template <typename S>
Dictionary<S> open_table_bytes(const std::vector<uint8_t>& bytes) {
  auto d = Dictionary<S>::from_bytes(SharedBytes::copy_from(std::span<const uint8_t>(bytes)));
  EXPECT_TRUE(d) << (d ? "" : d.error().to_string());
  return std::move(*d);
}

// Taking ints lets a list mix characters and values such as 0xFF without narrowing errors.
inline std::vector<uint8_t> b(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}

inline std::string str(std::span<const uint8_t> k) { return {reinterpret_cast<const char*>(k.data()), k.size()}; }

inline uint64_t u64_at(const std::vector<uint8_t>& f, size_t pos) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v |= uint64_t{f[pos + i]} << (8 * i);
  return v;
}

// Numbered keys "key00000042" that fill many blocks.
inline std::vector<std::string> numbered_keys(size_t n, const char* prefix = "key") {
  std::vector<std::string> keys;
  char buf[64];
  for (size_t i = 0; i < n; ++i) {
    // Zero padding makes byte order equal numeric order while i * 3 has at most eight digits. The
    // step of 3 leaves unused numbers between neighbours.
    std::snprintf(buf, sizeof buf, "%s%08zu", prefix, i * 3);
    keys.emplace_back(buf);
  }
  return keys;
}

// The streamed (key, ordinal) pairs.
template <typename S>
std::vector<std::pair<std::string, uint64_t>> collect(Streamer<S>& s) {
  std::vector<std::pair<std::string, uint64_t>> out;
  while (s.advance()) out.emplace_back(str(s.key()), s.term_ord());
  // A stream also stops on an error, so the end alone does not prove success. The message is
  // evaluated only when the expectation fails.
  EXPECT_FALSE(s.error()) << s.error()->to_string();
  return out;
}

}  // namespace sevrik::sstable::testing
