// Internal to the block bit packer: the SIMD kernels, written once over 128-bit vectors and
// compiled twice, by block_kernels_sse2.cpp (plain SSE2) and block_kernels_avx2.cpp (with
// -mavx2, which adds 256-bit kernels of its own). Everything here has internal linkage, so
// the two builds never meet at link time.
//
// The 4-lane layout maps one lane onto each 32-bit element of a vector: the 4 values
// v[4i..4i+3] are value i of the 4 lanes, and word w of the 4 lanes is the 16 bytes at 16w.
// Each kernel is unrolled over its 32 groups at a compile-time width, so every shift is an
// immediate. Delta modes turn a group into its deltas with the previous group's last value
// shifted in, and back with an in-register prefix sum plus a running carry.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <utility>

#include "bitpacker/block_kernels.h"

#define SEVRIK_BP_INLINE inline __attribute__((always_inline))

namespace sevrik::block_kernels {
namespace {

// (prev[3], cur[0], cur[1], cur[2]): each value's predecessor.
SEVRIK_BP_INLINE __m128i predecessors(__m128i cur, __m128i prev) {
  return _mm_or_si128(_mm_slli_si128(cur, 4), _mm_srli_si128(prev, 12));
}

template <int M>
SEVRIK_BP_INLINE __m128i to_packed(__m128i cur, __m128i& prev) {
  if constexpr (M == kPlain) {
    return cur;
  } else {
    __m128i d = _mm_sub_epi32(cur, predecessors(cur, prev));
    if constexpr (M == kStrictlySorted) d = _mm_sub_epi32(d, _mm_set1_epi32(1));
    prev = cur;
    return d;
  }
}

// `carry` holds the last decoded value in every element. The group's own prefix sum does not
// depend on it, so the only step that waits for the previous group is one addition.
template <int M>
SEVRIK_BP_INLINE __m128i from_packed(__m128i d, __m128i& carry) {
  if constexpr (M == kPlain) {
    return d;
  } else {
    if constexpr (M == kStrictlySorted) d = _mm_add_epi32(d, _mm_set1_epi32(1));
    d = _mm_add_epi32(d, _mm_slli_si128(d, 4));
    d = _mm_add_epi32(d, _mm_slli_si128(d, 8));
    const __m128i out = _mm_add_epi32(d, carry);
    carry = _mm_add_epi32(carry, _mm_shuffle_epi32(d, 0xFF));
    return out;
  }
}

template <int B>
SEVRIK_BP_INLINE __m128i low_bits_mask() {
  return _mm_set1_epi32(B >= 32 ? -1 : static_cast<int>((1u << B) - 1));
}

template <int M, int B, int I>
SEVRIK_BP_INLINE void pack_group(const __m128i* src, __m128i* dst, __m128i& acc, __m128i& prev) {
  constexpr int kBit = I * B;
  constexpr int kWord = kBit / 32;
  constexpr int kShift = kBit % 32;
  __m128i v = to_packed<M>(_mm_loadu_si128(src + I), prev);
  if constexpr (B < 32) v = _mm_and_si128(v, low_bits_mask<B>());
  if constexpr (kShift == 0) {
    acc = v;
  } else {
    acc = _mm_or_si128(acc, _mm_slli_epi32(v, kShift));
  }
  if constexpr (kShift + B >= 32) {
    _mm_storeu_si128(dst + kWord, acc);
    if constexpr (kShift + B > 32) acc = _mm_srli_epi32(v, 32 - kShift);
  }
}

template <int M, int B>
void pack(const uint32_t* in, uint8_t* out, uint32_t start) {
  if constexpr (B > 0) {
    const auto* src = reinterpret_cast<const __m128i*>(in);
    auto* dst = reinterpret_cast<__m128i*>(out);
    __m128i acc = _mm_setzero_si128();
    __m128i prev = _mm_set1_epi32(static_cast<int>(start));
    [&]<int... I>(std::integer_sequence<int, I...>) __attribute__((always_inline)) {
      (pack_group<M, B, I>(src, dst, acc, prev), ...);
    }(std::make_integer_sequence<int, 32>{});
  }
}

// Group I of the 4 lanes (value I of each), masked to its width. `word` holds the lane
// word the group starts in and moves on to the next one when the group reaches it.
template <int B, int I>
SEVRIK_BP_INLINE __m128i extract_group(const __m128i* src, __m128i& word) {
  constexpr int kBit = I * B;
  constexpr int kWord = kBit / 32;
  constexpr int kShift = kBit % 32;
  if constexpr (B == 0) {
    return _mm_setzero_si128();
  } else {
    __m128i v = kShift == 0 ? word : _mm_srli_epi32(word, kShift);
    if constexpr (kShift + B > 32) {
      word = _mm_loadu_si128(src + kWord + 1);
      v = _mm_or_si128(v, _mm_slli_epi32(word, 32 - kShift));
    } else if constexpr (kShift + B == 32 && I < 31) {
      word = _mm_loadu_si128(src + kWord + 1);
    }
    // Bits above the value remain unless the value ends exactly at the top of its word.
    if constexpr (kShift + B != 32) v = _mm_and_si128(v, low_bits_mask<B>());
    return v;
  }
}

template <int M, int B, int I>
SEVRIK_BP_INLINE void unpack_group(const __m128i* src, __m128i* dst, __m128i& word, __m128i& carry) {
  _mm_storeu_si128(dst + I, from_packed<M>(extract_group<B, I>(src, word), carry));
}

template <int M, int B>
void unpack(const uint8_t* in, uint32_t* out, uint32_t start) {
  const auto* src = reinterpret_cast<const __m128i*>(in);
  auto* dst = reinterpret_cast<__m128i*>(out);
  __m128i word = B > 0 ? _mm_loadu_si128(src) : _mm_setzero_si128();
  __m128i carry = _mm_set1_epi32(static_cast<int>(start));
  [&]<int... I>(std::integer_sequence<int, I...>) __attribute__((always_inline)) {
    (unpack_group<M, B, I>(src, dst, word, carry), ...);
  }(std::make_integer_sequence<int, 32>{});
}

template <int M>
uint32_t or_all_128(const uint32_t* in, uint32_t start) {
  const auto* src = reinterpret_cast<const __m128i*>(in);
  __m128i acc = _mm_setzero_si128();
  __m128i prev = _mm_set1_epi32(static_cast<int>(start));
  for (int i = 0; i < 32; ++i) acc = _mm_or_si128(acc, to_packed<M>(_mm_loadu_si128(src + i), prev));
  acc = _mm_or_si128(acc, _mm_srli_si128(acc, 8));
  acc = _mm_or_si128(acc, _mm_srli_si128(acc, 4));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(acc));
}

template <int M, int... B>
constexpr void fill_widths(Kernels& k, std::integer_sequence<int, B...>) {
  ((k.pack[M][B] = &pack<M, B>), ...);
  ((k.unpack[M][B] = &unpack<M, B>), ...);
}

// The kernel table with `or_all` as given.
constexpr Kernels make_kernels(OrAllFn plain, OrAllFn sorted, OrAllFn strictly_sorted) {
  Kernels k{};
  fill_widths<kPlain>(k, std::make_integer_sequence<int, kNumWidths>{});
  fill_widths<kSorted>(k, std::make_integer_sequence<int, kNumWidths>{});
  fill_widths<kStrictlySorted>(k, std::make_integer_sequence<int, kNumWidths>{});
  k.or_all[kPlain] = plain;
  k.or_all[kSorted] = sorted;
  k.or_all[kStrictlySorted] = strictly_sorted;
  return k;
}

}  // namespace
}  // namespace sevrik::block_kernels
