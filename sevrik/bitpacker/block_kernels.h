// Internal to the block bit packer: the per-width kernels of each implementation.
//
// A delta mode works from a start value s: sorted packs v[0] - s, v[i] - v[i-1]; strictly
// sorted packs v[0] - s - 1, v[i] - v[i-1] - 1, where "no initial value" is s = 0xFFFFFFFF
// (so that v[0] - s - 1 = v[0] modulo 2^32). Plain ignores s.
//
// Thread safety: the tables are constant.
#pragma once

#include <cstdint>

namespace sevrik::block_kernels {

enum Mode : int { kPlain = 0, kSorted = 1, kStrictlySorted = 2 };
inline constexpr int kNumModes = 3;
inline constexpr int kNumWidths = 33;

// `in`/`out` hold 128 values and 16 × width bytes; no alignment is required.
using PackFn = void (*)(const uint32_t* in, uint8_t* out, uint32_t start);
using UnpackFn = void (*)(const uint8_t* in, uint32_t* out, uint32_t start);
// The bitwise OR of the 128 values a mode would pack.
using OrAllFn = uint32_t (*)(const uint32_t* in, uint32_t start);

struct Kernels {
  PackFn pack[kNumModes][kNumWidths];
  UnpackFn unpack[kNumModes][kNumWidths];
  OrAllFn or_all[kNumModes];
};

extern const Kernels kScalarKernels;
#if defined(__x86_64__)
extern const Kernels kSse2Kernels;
extern const Kernels kAvx2Kernels;
#endif

}  // namespace sevrik::block_kernels
