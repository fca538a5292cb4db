// The 32-bit hash of the arena hash maps' keys (MurmurHash2 with this engine's fixed seed).
//
// All arithmetic is modulo 2^32, with m = 0x5BD1E995 and n = the key's length:
//   h = 0xC13F64AF ^ n
//   each whole 4-byte group k (little-endian): k *= m; k ^= k >> 24; k *= m; h = (h * m) ^ k
//   tail of n % 4 bytes t0 t1 t2: h ^= t0 | t1 << 8 | t2 << 16 (as many as there are); h *= m
//   h ^= h >> 13; h *= m; h ^= h >> 15
// Example: the empty key hashes to 0xD883A4E0, "abc" to 0x7B292B52.
//
// Thread safety: a pure function.
#pragma once

#include <cstdint>
#include <span>

#include "common/bytes.h"

namespace sevrik {

inline uint32_t murmurhash2(std::span<const uint8_t> key) {
  constexpr uint32_t kM = 0x5BD1E995;
  constexpr uint32_t kSeed = 0xC13F64AF;
  const auto n = static_cast<uint32_t>(key.size());
  uint32_t h = kSeed ^ n;
  const uint8_t* p = key.data();
  size_t left = key.size();
  while (left >= 4) {
    auto k = static_cast<uint32_t>(get_le(p, 4));
    k *= kM;
    k ^= k >> 24;
    k *= kM;
    h = (h * kM) ^ k;
    p += 4;
    left -= 4;
  }
  switch (left) {
    case 3:
      h ^= uint32_t{p[2]} << 16;
      [[fallthrough]];
    case 2:
      h ^= uint32_t{p[1]} << 8;
      [[fallthrough]];
    case 1:
      h ^= uint32_t{p[0]};
      h *= kM;
      break;
    default:
      break;
  }
  h ^= h >> 13;
  h *= kM;
  h ^= h >> 15;
  return h;
}

}  // namespace sevrik
