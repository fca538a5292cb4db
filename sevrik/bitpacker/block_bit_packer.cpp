/*
 * Packs and unpacks fixed blocks of 128 integers by dispatching to a table of kernels chosen once,
 * when the object is built. Each call checks the width and the buffer length, then indexes the
 * table by mode and width and passes the start value that the sorted modes measure from. A caller
 * first asks for the width a block needs, packs at that width, and later unpacks with the same
 * mode, width and start value, none of which is stored in the block.
 */
#include "bitpacker/block_bit_packer.h"

#include "bitpacker/block_kernels.h"
#include "common/panic.h"

namespace sevrik {

namespace {

using block_kernels::kPlain;
using block_kernels::kSorted;
using block_kernels::kStrictlySorted;

// The width is used directly as an index into the kernel tables, which makes this their bounds
// check.
void check_width(uint8_t num_bits) {
  if (num_bits > BlockBitPacker::kMaxNumBits) panic("block bit packer: bit width above 32");
}

// Serves both directions: the buffer is the output when packing and the input when unpacking.
// Width 3 needs 48 bytes.
void check_room(size_t have, uint8_t num_bits) {
  check_width(num_bits);
  if (have < BlockBitPacker::compressed_block_size(num_bits)) panic("block bit packer: buffer shorter than the block");
}

// Zero is handled apart because __builtin_clz(0) is undefined. For 5 it counts 29 leading zeros,
// giving 3 bits.
uint8_t bits_of(uint32_t v) { return v == 0 ? 0 : static_cast<uint8_t>(32 - __builtin_clz(v)); }

// "No initial value" is the start value whose successor is 0.
uint32_t strict_start(std::optional<uint32_t> initial) { return initial ? *initial : 0xFFFFFFFFu; }

const block_kernels::Kernels* kernels_for(BlockBitPacker::Isa isa) {
#if defined(__x86_64__)
  // Scalar leaves the switch for the common return, which is also all that remains on other
  // platforms, where the vector tables are not named.
  switch (isa) {
    case BlockBitPacker::Isa::Avx2:
      return &block_kernels::kAvx2Kernels;
    case BlockBitPacker::Isa::Sse2:
      return &block_kernels::kSse2Kernels;
    case BlockBitPacker::Isa::Scalar:
      break;
  }
#endif
  return &block_kernels::kScalarKernels;
}

}  // namespace

bool BlockBitPacker::is_supported(Isa isa) {
  switch (isa) {
    case Isa::Scalar:
      return true;
    case Isa::Sse2:
#if defined(__x86_64__)
      return true;
#else
      return false;
#endif
    case Isa::Avx2:
#if defined(__x86_64__)
      __builtin_cpu_init();  // may run before the CPU model is set up (static initialisers)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  // Reached only by a value outside the enum; the constructor then falls back to scalar.
  return false;
}

BlockBitPacker::Isa BlockBitPacker::best_isa() {
  // The local static is initialised once, even with several threads arriving together, so the CPU
  // is not queried for each object.
  static const Isa best = is_supported(Isa::Avx2) ? Isa::Avx2 : is_supported(Isa::Sse2) ? Isa::Sse2 : Isa::Scalar;
  return best;
}

const char* BlockBitPacker::isa_name(Isa isa) {
  switch (isa) {
    case Isa::Scalar:
      return "scalar";
    case Isa::Sse2:
      return "sse2";
    case Isa::Avx2:
      return "avx2";
  }
  return "?";
}

BlockBitPacker::BlockBitPacker() : BlockBitPacker(best_isa()) {}

// isa_ is declared before kernels_ and so is set first; kernels_for depends on that order to see
// the choice after fallback.
BlockBitPacker::BlockBitPacker(Isa isa) : isa_(is_supported(isa) ? isa : Isa::Scalar), kernels_(kernels_for(isa_)) {}

// The OR of all values has the same top bit as the largest one: 1, 4 and 2 give 7, which needs 3
// bits, as 4 does.
uint8_t BlockBitPacker::num_bits(Block in) const { return bits_of(kernels_->or_all[kPlain](in.data(), 0)); }

// Without an initial value the start is 0xFFFFFFFF, so v[0] - start - 1 wraps round to v[0]
// itself.
uint8_t BlockBitPacker::num_bits_strictly_sorted(std::optional<uint32_t> initial, Block in) const {
  return bits_of(kernels_->or_all[kStrictlySorted](in.data(), strict_start(initial)));
}

// Differences are taken modulo 2^32, so a drop from 10 to 9 becomes 0xFFFFFFFF and asks for the
// full 32 bits.
uint8_t BlockBitPacker::num_bits_sorted(uint32_t initial, Block in) const {
  return bits_of(kernels_->or_all[kSorted](in.data(), initial));
}

// The width is taken as given and not compared with the values; use num_bits on the same block to
// avoid losing high bits. The returned size is the step to the next block.
size_t BlockBitPacker::compress(Block in, std::span<uint8_t> out, uint8_t num_bits) const {
  check_room(out.size(), num_bits);
  kernels_->pack[kPlain][num_bits](in.data(), out.data(), 0);
  return compressed_block_size(num_bits);
}

size_t BlockBitPacker::compress_strictly_sorted(std::optional<uint32_t> initial, Block in, std::span<uint8_t> out,
                                                uint8_t num_bits) const {
  check_room(out.size(), num_bits);
  kernels_->pack[kStrictlySorted][num_bits](in.data(), out.data(), strict_start(initial));
  return compressed_block_size(num_bits);
}

// Takes its width from num_bits_sorted with the same initial. Starting at 10, the values 10, 13
// are packed as 0, 3.
size_t BlockBitPacker::compress_sorted(uint32_t initial, Block in, std::span<uint8_t> out, uint8_t num_bits) const {
  check_room(out.size(), num_bits);
  kernels_->pack[kSorted][num_bits](in.data(), out.data(), initial);
  return compressed_block_size(num_bits);
}

size_t BlockBitPacker::decompress(std::span<const uint8_t> in, BlockOut out, uint8_t num_bits) const {
  check_room(in.size(), num_bits);
  kernels_->unpack[kPlain][num_bits](in.data(), out.data(), 0);
  return compressed_block_size(num_bits);
}

// Each value is rebuilt from the one before it, so a different `initial` from the one used for
// packing would shift the whole block.
size_t BlockBitPacker::decompress_strictly_sorted(std::optional<uint32_t> initial, std::span<const uint8_t> in,
                                                  BlockOut out, uint8_t num_bits) const {
  check_room(in.size(), num_bits);
  kernels_->unpack[kStrictlySorted][num_bits](in.data(), out.data(), strict_start(initial));
  return compressed_block_size(num_bits);
}

size_t BlockBitPacker::decompress_sorted(uint32_t initial, std::span<const uint8_t> in, BlockOut out,
                                         uint8_t num_bits) const {
  check_room(in.size(), num_bits);
  kernels_->unpack[kSorted][num_bits](in.data(), out.data(), initial);
  return compressed_block_size(num_bits);
}

}  // namespace sevrik
