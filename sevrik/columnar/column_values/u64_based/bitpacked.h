// Bitpacked codec: each value stored as (v - min_value) / gcd in the width of the largest.
//
// Body: the packed array (see bitpacker/bit_packer.h) of row_count values at width
// compute_num_bits(amplitude); the width is recomputed from the statistics, not stored.
// Example: 10, 20, 30 -> stats 8A 8A 82 83, body 24 (0, 1, 2 at width 2).
//
// Thread safety: the reader is immutable and may be read from any thread.
#pragma once

#include "bitpacker/bit_packer.h"
#include "columnar/column_values/u64_based/codec.h"

namespace sevrik::columnar {

class BitpackedReader final : public ColumnValues<uint64_t> {
 public:
  uint64_t get_val(uint32_t row) const override {
    return stats_.min_value + stats_.gcd * unpacker_.get(row, data_.as_span());
  }
  // Replaces `out` with the rows of [start, end) whose value lies in [low, high]; the
  // window must lie inside the column.
  void get_row_ids_for_value_range(uint64_t low, uint64_t high, uint32_t start, uint32_t end,
                                   std::vector<uint32_t>& out) const override;
  uint64_t min_value() const override { return stats_.min_value; }
  uint64_t max_value() const override { return stats_.max_value; }
  uint32_t num_vals() const override { return stats_.row_count; }

  const ColumnStats& stats() const { return stats_; }

 private:
  friend struct BitpackedCodec;
  BitpackedReader(SharedBytes data, ColumnStats stats, BitUnpacker unpacker)
      : data_(std::move(data)), stats_(stats), unpacker_(unpacker) {}
  SharedBytes data_;
  ColumnStats stats_;
  BitUnpacker unpacker_;
};

struct BitpackedCodec {
  using Reader = BitpackedReader;
  // `bytes` starts after the codec byte. Fails on damaged statistics or a body shorter
  // than its rows need.
  static IoResult<BitpackedReader> load(SharedBytes bytes);
};

class BitpackedCodecEstimator final : public ColumnCodecEstimator {
 public:
  void collect(uint64_t) override {}
  std::optional<uint64_t> estimate(const ColumnStats& stats) const override;
  IoResult<void> serialize(const ColumnStats& stats, ValueIter<uint64_t>& values, Write& sink) override;
};

}  // namespace sevrik::columnar
