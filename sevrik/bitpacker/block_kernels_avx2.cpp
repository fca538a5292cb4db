// The block bit packer's kernels for CPUs with AVX2: the 128-bit kernels in VEX encoding, a
// 256-bit scan for the width of a block, and delta decoding eight values at a time. This file alone is compiled with -mavx2; the
// packer calls into it only after checking the CPU.
#include <immintrin.h>

#include "bitpacker/block_kernels_simd.h"

namespace sevrik::block_kernels {
namespace {

// The OR of what mode M packs, 8 values at a time. A value's predecessor comes from a
// rotation by one element, with element 0 taken from the previous vector's element 7.
template <int M>
uint32_t or_all_256(const uint32_t* in, uint32_t start) {
  const auto* src = reinterpret_cast<const __m256i*>(in);
  __m256i acc = _mm256_setzero_si256();
  if constexpr (M == kPlain) {
    for (int i = 0; i < 16; ++i) acc = _mm256_or_si256(acc, _mm256_loadu_si256(src + i));
  } else {
    const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    __m256i prev_rotated = _mm256_set1_epi32(static_cast<int>(start));
    for (int i = 0; i < 16; ++i) {
      const __m256i cur = _mm256_loadu_si256(src + i);
      const __m256i cur_rotated = _mm256_permutevar8x32_epi32(cur, rotate);
      const __m256i pred = _mm256_blend_epi32(cur_rotated, prev_rotated, 0x01);
      __m256i d = _mm256_sub_epi32(cur, pred);
      if constexpr (M == kStrictlySorted) d = _mm256_sub_epi32(d, _mm256_set1_epi32(1));
      acc = _mm256_or_si256(acc, d);
      prev_rotated = cur_rotated;
    }
  }
  __m128i r = _mm_or_si128(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  r = _mm_or_si128(r, _mm_srli_si128(r, 8));
  r = _mm_or_si128(r, _mm_srli_si128(r, 4));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(r));
}

// Delta decoding two groups (8 consecutive values) at a time: a prefix sum within each
// 128-bit half, the lower half's total added to the upper half, then the running carry.
template <int M, int B, int J>
SEVRIK_BP_INLINE void unpack_pair(const __m128i* src, uint32_t* out, __m128i& word, __m256i& carry) {
  const __m128i lo = extract_group<B, 2 * J>(src, word);
  const __m128i hi = extract_group<B, 2 * J + 1>(src, word);
  __m256i d = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  if constexpr (M == kStrictlySorted) d = _mm256_add_epi32(d, _mm256_set1_epi32(1));
  d = _mm256_add_epi32(d, _mm256_slli_si256(d, 4));
  d = _mm256_add_epi32(d, _mm256_slli_si256(d, 8));
  const __m256i lo_total = _mm256_shuffle_epi32(d, 0xFF);
  d = _mm256_add_epi32(d, _mm256_permute2x128_si256(lo_total, lo_total, 0x08));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * J), _mm256_add_epi32(d, carry));
  carry = _mm256_add_epi32(carry, _mm256_permutevar8x32_epi32(d, _mm256_set1_epi32(7)));
}

template <int M, int B>
void unpack_delta_256(const uint8_t* in, uint32_t* out, uint32_t start) {
  const auto* src = reinterpret_cast<const __m128i*>(in);
  __m128i word = B > 0 ? _mm_loadu_si128(src) : _mm_setzero_si128();
  __m256i carry = _mm256_set1_epi32(static_cast<int>(start));
  [&]<int... J>(std::integer_sequence<int, J...>) __attribute__((always_inline)) {
    (unpack_pair<M, B, J>(src, out, word, carry), ...);
  }(std::make_integer_sequence<int, 16>{});
}

template <int M, int... B>
constexpr void use_delta_256(Kernels& k, std::integer_sequence<int, B...>) {
  ((k.unpack[M][B] = &unpack_delta_256<M, B>), ...);
}

constexpr Kernels make_avx2_kernels() {
  Kernels k = make_kernels(&or_all_256<kPlain>, &or_all_256<kSorted>, &or_all_256<kStrictlySorted>);
  use_delta_256<kSorted>(k, std::make_integer_sequence<int, kNumWidths>{});
  use_delta_256<kStrictlySorted>(k, std::make_integer_sequence<int, kNumWidths>{});
  return k;
}

}  // namespace

const Kernels kAvx2Kernels = make_avx2_kernels();

}  // namespace sevrik::block_kernels
