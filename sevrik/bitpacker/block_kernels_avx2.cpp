// The block bit packer's kernels for CPUs with AVX2: the 128-bit kernels in VEX encoding, and
// a 256-bit scan for the width of a block. This file alone is compiled with -mavx2; the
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

}  // namespace

const Kernels kAvx2Kernels = make_kernels(&or_all_256<kPlain>, &or_all_256<kSorted>, &or_all_256<kStrictlySorted>);

}  // namespace sevrik::block_kernels
