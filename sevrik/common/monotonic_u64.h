// The order-preserving u64 images of the numeric types: a < b exactly when the image of a
// is below the image of b, so terms, fast-field columns and the document codec store every
// number as a u64 and compare it as one.
//
//   i64: the two's complement bits with the sign bit flipped   -1 -> 0x7FFF_FFFF_FFFF_FFFF
//   f64: the IEEE bits with the sign bit flipped when the sign is clear, all bits flipped when
//        it is set                                             1.0 -> 0xBFF0_0000_0000_0000
//
// Thread safety: pure functions.
#pragma once

#include <bit>
#include <cstdint>

namespace sevrik {

inline constexpr uint64_t kU64HighBit = uint64_t{1} << 63;

constexpr uint64_t i64_to_u64(int64_t v) { return static_cast<uint64_t>(v) ^ kU64HighBit; }
constexpr int64_t u64_to_i64(uint64_t v) { return static_cast<int64_t>(v ^ kU64HighBit); }

constexpr uint64_t f64_to_u64(double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  return (bits & kU64HighBit) ? ~bits : bits ^ kU64HighBit;
}

constexpr double u64_to_f64(uint64_t v) {
  const uint64_t bits = (v & kU64HighBit) ? v ^ kU64HighBit : ~v;
  return std::bit_cast<double>(bits);
}

}  // namespace sevrik
