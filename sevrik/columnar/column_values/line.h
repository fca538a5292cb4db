// Line: a straight line fitted through a column of u64 values, the base of the linear and
// blockwise-linear codecs, which store only each value's residual above it.
//
// slope is signed fixed point with 32 fractional bits (two's complement); eval(x) is
// intercept + ((int64)(x * slope) >> 32), all modulo 2^64. Stored form: VInt slope, VInt
// intercept. Example: the falling values 30, 20, 10 fit slope ~(10 << 32), intercept 30;
// eval gives 30, 19, 9, so the residuals are 0, 1, 1.
//
// Thread safety: a plain value.
#pragma once

#include <cstdint>

#include "columnar/column_values/column_values.h"
#include "common/binary_serializable.h"

namespace sevrik::columnar {

struct Line {
  uint64_t slope = 0;
  uint64_t intercept = 0;

  uint64_t eval(uint32_t x) const {
    const uint64_t p = static_cast<uint64_t>(x) * slope;
    const uint64_t linear = static_cast<uint64_t>(static_cast<int64_t>(p) >> 32);
    return intercept + linear;
  }

  // The line through the first and last values of `column` (at least one value), lowered
  // so that no value lies below it.
  static Line train(const ColumnValues<uint64_t>& column);

  // The length of the stored form.
  uint64_t num_bytes() const;

  bool operator==(const Line&) const = default;
};

}  // namespace sevrik::columnar

namespace sevrik {

template <>
struct BinarySerializable<columnar::Line> {
  static IoResult<void> serialize(const columnar::Line& line, Write& w);
  static IoResult<columnar::Line> deserialize(ByteReader& r);
};

}  // namespace sevrik
