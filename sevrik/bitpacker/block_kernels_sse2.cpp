// The block bit packer's SSE2 kernels (every x86-64 CPU has SSE2).
#include "bitpacker/block_kernels_simd.h"

namespace sevrik::block_kernels {

const Kernels kSse2Kernels = make_kernels(&or_all_128<kPlain>, &or_all_128<kSorted>, &or_all_128<kStrictlySorted>);

}  // namespace sevrik::block_kernels
