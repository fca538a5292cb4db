// Fixed-width integers in byte buffers: the one place the engine's formats turn an integer
// into bytes and back.
//
// Every engine format stores its integers little-endian (least significant byte first),
// except the term key, whose values are big-endian so that byte order is value order.
// `n` is the width in bytes, 1 to 8; the caller checks that `n` bytes are there to read.
//
//   put_le(out, 0x0102, 4)  appends  02 01 00 00
//   get_le(p, 2)            of 02 01 is 0x0102
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sevrik {

// Appends the low `n` bytes of `v`, least significant first.
inline void put_le(std::vector<uint8_t>& out, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Writes the low `n` bytes of `v`, least significant first, at `out`.
inline void store_le(uint8_t* out, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads `n` bytes at `p`, least significant first.
inline uint64_t get_le(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

// Appends the low `n` bytes of `v`, most significant first.
inline void put_be(std::vector<uint8_t>& out, uint64_t v, size_t n) {
  for (size_t i = n; i-- > 0;) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Writes the low `n` bytes of `v`, most significant first, at `out`.
inline void store_be(uint8_t* out, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

// Reads `n` bytes at `p`, most significant first.
inline uint64_t get_be(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

}  // namespace sevrik
