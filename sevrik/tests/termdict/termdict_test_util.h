/*
 * Builds term dictionary sections in memory and opens them again, so that tests can work on real
 * bytes without touching the disk.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/write.h"
#include "termdict/term_dictionary.h"

namespace sevrik::testing {

// Arguments are the doc_freq, then start and end of the postings and of the positions. Leaving out
// the last two gives an empty positions range.
inline TermInfo ti(uint32_t df, uint64_t ps, uint64_t pe, uint64_t qs = 0, uint64_t qe = 0) {
  return TermInfo{df, {ps, pe}, {qs, qe}};
}

// A whole field section (type word included) holding `terms` in order.
inline std::vector<uint8_t> section(const std::vector<std::pair<std::string, TermInfo>>& terms) {
  VecWriter out;
  auto b = TermDictionaryBuilder::create(out);
  EXPECT_TRUE(b);
  for (const auto& [k, info] : terms) {
    EXPECT_TRUE((*b)->add_term(k));
    EXPECT_TRUE((*b)->add_term_info(info));
  }
  EXPECT_TRUE((*b)->finish());
  const uint8_t type[4] = {1, 0, 0, 0};
  (void)out.write_all(std::span<const uint8_t>(type, 4));
  return out.take();
}

inline TermDictionary open_dict(std::vector<uint8_t> bytes) {
  auto d = TermDictionary::open(FileSlice::from_bytes(std::move(bytes)));
  EXPECT_TRUE(d) << (d ? "" : d.error().to_string());
  // A failed open is recorded above, and the empty dictionary lets the test carry on.
  return d ? std::move(*d) : TermDictionary::empty();
}

// The length is passed along, so keys with zero bytes in them are kept whole.
inline std::string str(std::span<const uint8_t> k) { return {reinterpret_cast<const char*>(k.data()), k.size()}; }

}  // namespace sevrik::testing
