// CompactSpace: the u128 values a column can hold once the large empty stretches of the
// domain (the blanks) are cut out, numbered consecutively from 1 (the codes). Training a
// column's values picks the blanks (get_compact_space); the compact space then maps a
// value to its code and back with one bisection over its ranges.
//
// A compact space is a list of CoveredRange in increasing order, disjoint, with a blank
// between neighbours; together with the blanks they tile [0, 2^128 - 1]. The first range's
// first code is 1, each further one's is the previous first code plus the previous range's
// length (u32 arithmetic). Code 0 is never assigned.
//
// Example: the values 10, 20 and 1000, a hundred times each, keep the ranges [10, 10],
// [20, 20] and [1000, 1000] with codes 1, 2 and 3; once each, the inner gaps do not pay for
// their cost and the space is the one range [10, 1000] (codes 1, 11 and 991).
//
// The stored form of a compact space is part of the codec's footer (compact_space_codec.h).
//
// Thread safety: immutable values; pure functions.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "common/io_error.h"

namespace sevrik::columnar {

using u128 = unsigned __int128;

inline constexpr u128 kU128Max = ~u128{0};

// The bits a blank costs the footer, as the compressor charges it.
inline constexpr uint64_t kCostPerBlankInBits = 36;

// An inclusive range of u128 values.
struct U128Range {
  u128 start = 0;
  u128 end = 0;  // inclusive
  bool operator==(const U128Range &) const = default;
};

struct CoveredRange {
  u128 start = 0;
  u128 end = 0;  // inclusive
  uint32_t first_code = 0;
  bool operator==(const CoveredRange &) const = default;
};

class CompactSpace {
 public:
  // `ranges` must be increasing and disjoint, numbered as described above.
  explicit CompactSpace(std::vector<CoveredRange> ranges) : ranges_(std::move(ranges)) {}

  std::span<const CoveredRange> ranges() const { return ranges_; }

  // The value's code, or, for a value inside a blank, the index of the first range that
  // starts above it (the error side).
  std::expected<uint32_t, size_t> u128_to_compact(u128 value) const;
  // The value whose code is `code`: the range with the largest first code not above it,
  // start + (code - first code). Codes no range holds (0, or past the largest code, only
  // from damaged bytes) give some value of the first or the last range, never a failure.
  u128 u128_from_compact(uint32_t code) const;
  // The largest code: the last range's first code + (end - start); 1 without a range.
  u128 amplitude_compact_space() const;

  bool operator==(const CompactSpace &) const = default;

 private:
  std::vector<CoveredRange> ranges_;
};

// Turns chosen blanks into the compact space of everything outside them.
class CompactSpaceBuilder {
 public:
  void add_blank(U128Range blank) { blanks_.push_back(blank); }
  void add_blanks(std::span<const U128Range> blanks) { blanks_.insert(blanks_.end(), blanks.begin(), blanks.end()); }
  // The blanks must not overlap or touch (a value lies between any two). With no blank at
  // all the compact space is the single range [0, 0].
  CompactSpace finish() &&;

 private:
  std::vector<U128Range> blanks_;
};

// Chooses the blanks for `distinct_values` (strictly increasing) of a column holding
// `total_num_values` values (duplicates counted), each blank charged `cost_per_blank`
// bits, and returns the compact space. Fails with an Other error when even with every
// candidate cut the codes would need more than 32 bits.
IoResult<CompactSpace> get_compact_space(std::span<const u128> distinct_values, uint32_t total_num_values,
                                         uint64_t cost_per_blank);

// The bits needed to write values below `amplitude` + 1 as u128: 128 - leading zeros.
int u128_num_bits(u128 amplitude);

}  // namespace sevrik::columnar
