// Byte-string equality for short keys, reading whole words instead of single bytes.
//
// Lengths below 4 compare byte by byte; 4..7 compare the first and last 4 bytes as 32-bit
// words; 8..16 the first and last 8 bytes as 64-bit words; longer strings compare 16-byte
// chunks from the start over the first floor(n / 16) * 16 bytes, then the last 16 bytes.
// The reads overlap, so the result is exactly equality of the two byte strings.
//
// Thread safety: a pure function.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace sevrik {

namespace detail {

template <typename Word>
inline bool same_word(const uint8_t* a, const uint8_t* b) {
  Word x, y;
  std::memcpy(&x, a, sizeof(Word));
  std::memcpy(&y, b, sizeof(Word));
  return x == y;
}

inline bool same_16(const uint8_t* a, const uint8_t* b) {
  return same_word<uint64_t>(a, b) && same_word<uint64_t>(a + 8, b + 8);
}

}  // namespace detail

inline bool fast_short_slice_compare(std::span<const uint8_t> left, std::span<const uint8_t> right) {
  const size_t n = left.size();
  if (n != right.size()) return false;
  const uint8_t* a = left.data();
  const uint8_t* b = right.data();
  if (n < 4) {
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  if (n <= 7) return detail::same_word<uint32_t>(a, b) && detail::same_word<uint32_t>(a + n - 4, b + n - 4);
  if (n <= 16) return detail::same_word<uint64_t>(a, b) && detail::same_word<uint64_t>(a + n - 8, b + n - 8);
  const size_t whole = n / 16 * 16;
  for (size_t i = 0; i < whole; i += 16) {
    if (!detail::same_16(a + i, b + i)) return false;
  }
  return detail::same_16(a + n - 16, b + n - 16);
}

}  // namespace sevrik
