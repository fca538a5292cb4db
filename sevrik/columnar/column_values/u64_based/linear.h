// Linear codec: one line fitted to the first 512 values for the whole column, and each
// value's residual above it.
//
// Body: VInt slope, VInt intercept, u8 width w, then the packed residuals
// v_i - eval(i) (modulo 2^64) at width w. min_value and gcd are not used.
// Example: 600 values 0, 3, 6, ... -> stats 80 83 57 84 58 84, slope 3 << 32
// (00 00 00 00 B0), intercept 0 (80), width 00, no residual bytes.
//
// Thread safety: the reader is immutable and may be read from any thread.
#pragma once

#include <vector>

#include "bitpacker/bit_packer.h"
#include "columnar/column_values/line.h"
#include "columnar/column_values/u64_based/codec.h"

namespace sevrik::columnar {

class LinearReader final : public ColumnValues<uint64_t> {
 public:
  uint64_t get_val(uint32_t row) const override { return line_.eval(row) + unpacker_.get(row, data_.as_span()); }
  uint64_t min_value() const override { return stats_.min_value; }
  uint64_t max_value() const override { return stats_.max_value; }
  uint32_t num_vals() const override { return stats_.row_count; }

  const Line& line() const { return line_; }

 private:
  friend struct LinearCodec;
  LinearReader(SharedBytes data, ColumnStats stats, Line line, BitUnpacker unpacker)
      : data_(std::move(data)), stats_(stats), line_(line), unpacker_(unpacker) {}
  SharedBytes data_;
  ColumnStats stats_;
  Line line_;
  BitUnpacker unpacker_;
};

struct LinearCodec {
  using Reader = LinearReader;
  static IoResult<LinearReader> load(SharedBytes bytes);
};

class LinearCodecEstimator final : public ColumnCodecEstimator {
 public:
  LinearCodecEstimator() { block_.reserve(kBlockLen); }
  void collect(uint64_t value) override;
  void finalize() override;
  // None for a column of fewer than 512 values, which never gets a line.
  std::optional<uint64_t> estimate(const ColumnStats& stats) const override;
  IoResult<void> serialize(const ColumnStats& stats, ValueIter<uint64_t>& values, Write& sink) override;

  static constexpr size_t kBlockLen = 512;

 private:
  void collect_after_line(uint64_t value);

  std::optional<Line> line_;
  std::vector<uint64_t> block_;
  uint32_t offset_ = 0;
  uint64_t lowest_deviation_ = ~uint64_t{0};
  uint64_t highest_deviation_ = 0;
};

}  // namespace sevrik::columnar
