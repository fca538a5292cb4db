// Small integer helpers shared by the engine's bit-packed formats.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>

namespace sevrik {

// The bit width used to pack values up to `n`: 0 for 0, the position of the highest set bit
// plus one below 2^56, and 64 from 2^56 on (widths 57 to 63 are never used, so a packed
// value can always be read with one unaligned 64-bit load).
constexpr uint8_t compute_num_bits(uint64_t n) {
  if (n == 0) return 0;
  const uint8_t bits = static_cast<uint8_t>(64 - __builtin_clzll(n));
  return bits <= 56 ? bits : 64;
}

}  // namespace sevrik
