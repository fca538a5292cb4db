// ColumnStats: the statistics header of a u64 column (gcd, min, max, row count) and
// StatsCollector, which gathers them in one pass.
//
// Stored form: four VInts, min_value, gcd, (max_value - min_value) / gcd, row_count.
// Reading gives max_value = min_value + gcd * amplitude (wrapping) and row_count truncated
// to 32 bits; a gcd of 0 is refused. Example: the values 10, 20, 30 have gcd 10, min 10,
// max 30 and 3 rows: 8A 8A 82 83. An empty column: 80 81 80 80.
//
// Invariant: every value v has min_value <= v <= max_value and v - min_value a multiple of
// gcd.
//
// Thread safety: plain values; a collector belongs to one writer.
#pragma once

#include <cstdint>
#include <optional>

#include "common/binary_serializable.h"

namespace sevrik::columnar {

struct ColumnStats {
  uint64_t gcd = 1;
  uint64_t min_value = 0;
  uint64_t max_value = 0;
  uint32_t row_count = 0;

  // (max_value - min_value) / gcd.
  uint64_t amplitude() const { return (max_value - min_value) / gcd; }
  // The length of the stored form (4 to 35 bytes).
  uint64_t num_bytes() const;

  bool operator==(const ColumnStats&) const = default;
};

// Gathers the statistics of the values given in row order.
class StatsCollector {
 public:
  void collect(uint64_t value);
  ColumnStats stats() const;

 private:
  std::optional<std::pair<uint64_t, uint64_t>> min_max_;
  uint32_t row_count_ = 0;
  std::optional<uint64_t> first_value_;
  std::optional<uint64_t> gcd_;
};

// The byte length of the VInt form of `v`.
uint64_t vint_len(uint64_t v);

}  // namespace sevrik::columnar

namespace sevrik {

// Fails with the VInt errors when the bytes end early, and InvalidData
// "GCD of 0 is forbidden" for a stored gcd of 0.
template <>
struct BinarySerializable<columnar::ColumnStats> {
  static IoResult<void> serialize(const columnar::ColumnStats& stats, Write& w);
  static IoResult<columnar::ColumnStats> deserialize(ByteReader& r);
};

}  // namespace sevrik
