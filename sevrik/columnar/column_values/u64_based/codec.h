// The u64 value codecs' common parts: CodecType (the stored codec byte) and
// ColumnCodecEstimator, which sees a column's values once and tells what its codec would
// write.
//
// Thread safety: an estimator belongs to one writer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "columnar/column_values/column_values.h"
#include "columnar/column_values/stats.h"
#include "common/shared_bytes.h"
#include "common/write.h"

namespace sevrik::columnar {

enum class CodecType : uint8_t { Bitpacked = 0, Linear = 1, BlockwiseLinear = 2 };

class ColumnCodecEstimator {
 public:
  virtual ~ColumnCodecEstimator() = default;
  // Sees every value once, in row order.
  virtual void collect(uint64_t value) = 0;
  // Called once after the last value.
  virtual void finalize() {}
  // The bytes of the body this codec would write, statistics included and the codec byte
  // excluded; none when the codec cannot be used.
  virtual std::optional<uint64_t> estimate(const ColumnStats& stats) const = 0;
  // Writes the statistics and the body; returns the sink's error unchanged.
  virtual IoResult<void> serialize(const ColumnStats& stats, ValueIter<uint64_t>& values, Write& sink) = 0;
};

// A new estimator of `type`.
std::unique_ptr<ColumnCodecEstimator> make_estimator(CodecType type);

// Errors of damaged column values that the format itself rules out.
IoError column_values_too_short_error();  // InvalidData "Column values end before their rows"
IoError invalid_bit_width_error();        // InvalidData "Invalid bit width in column values"

// The bytes a packed array of `rows` values of `width` bits takes; none beyond 2^32 bits.
std::optional<uint64_t> packed_len(uint64_t rows, uint32_t width);

}  // namespace sevrik::columnar
