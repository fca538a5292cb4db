/*
 * Reduces a stream of u64 values to a row count, bounds and a common divisor, and converts that
 * summary to four VInts and back. collect() folds in one value at a time and stats() snapshots the
 * state. The stored form holds the amplitude instead of the maximum, so deserialize() rebuilds the
 * maximum from the other fields.
 */
#include "columnar/column_values/stats.h"

#include <algorithm>

namespace sevrik::columnar {

// Each byte carries seven bits, and 0 still takes one byte: 300 leaves 2 after one shift, so the
// result is 2.
uint64_t vint_len(uint64_t v) {
  uint64_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

uint64_t ColumnStats::num_bytes() const {
  return vint_len(min_value) + vint_len(gcd) + vint_len(amplitude()) + vint_len(row_count);
}

namespace {

// `b` must not be 0. With a < b the first round merely swaps them: (20, 30), (30, 20), (20, 10),
// result 10.
uint64_t gcd_euclid(uint64_t a, uint64_t b) {
  for (;;) {
    const uint64_t r = a % b;
    if (r == 0) return b;
    a = b;
    b = r;
  }
}

}  // namespace

void StatsCollector::collect(uint64_t value) {
  if (!min_max_) {
    min_max_ = {value, value};
  } else {
    min_max_->first = std::min(min_max_->first, value);
    min_max_->second = std::max(min_max_->second, value);
  }
  ++row_count_;
  if (!first_value_) {
    first_value_ = value;
    return;
  }
  // Distances are taken from the first value because the minimum is not known yet; a divisor of
  // all of them also divides every value's distance from the minimum. Subtracting the smaller from
  // the larger avoids unsigned wrap.
  const uint64_t d = value >= *first_value_ ? value - *first_value_ : *first_value_ - value;
  if (d == 0) return;
  if (!gcd_) {
    gcd_ = d;
    return;
  }
  if (*gcd_ == 1) return;
  if (d % *gcd_ == 0) return;
  gcd_ = gcd_euclid(d, *gcd_);
}

ColumnStats StatsCollector::stats() const {
  ColumnStats s;
  // Without two distinct values there is no divisor yet; 1 keeps the division in amplitude()
  // defined.
  s.gcd = gcd_.value_or(1);
  if (min_max_) {
    s.min_value = min_max_->first;
    s.max_value = min_max_->second;
  }
  s.row_count = row_count_;
  return s;
}

}  // namespace sevrik::columnar

namespace sevrik {

IoResult<void> BinarySerializable<columnar::ColumnStats>::serialize(const columnar::ColumnStats& s, Write& w) {
  std::vector<uint8_t> buf;
  VInt::serialize_into_vec(s.min_value, buf);
  VInt::serialize_into_vec(s.gcd, buf);
  VInt::serialize_into_vec(s.amplitude(), buf);
  VInt::serialize_into_vec(s.row_count, buf);
  return w.write_all(buf);
}

IoResult<columnar::ColumnStats> BinarySerializable<columnar::ColumnStats>::deserialize(ByteReader& r) {
  columnar::ColumnStats s;
  auto min_value = VInt::deserialize(r);
  if (!min_value) return std::unexpected(min_value.error());
  auto gcd = VInt::deserialize(r);
  if (!gcd) return std::unexpected(gcd.error());
  if (*gcd == 0) return std::unexpected(IoError(IoErrorKind::InvalidData, "GCD of 0 is forbidden"));
  auto amplitude = VInt::deserialize(r);
  if (!amplitude) return std::unexpected(amplitude.error());
  auto rows = VInt::deserialize(r);
  if (!rows) return std::unexpected(rows.error());
  s.min_value = *min_value;
  s.gcd = *gcd;
  s.max_value = *min_value + *gcd * *amplitude;
  s.row_count = static_cast<uint32_t>(*rows);
  return s;
}

}  // namespace sevrik
