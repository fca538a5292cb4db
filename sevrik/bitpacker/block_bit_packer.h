// BlockBitPacker: packs blocks of 128 u32 values at one bit width, and unpacks them. It is
// the codec of the postings, positions and skip data, so it runs in the inner loop of
// indexing and of every query. (BitPacker in bit_packer.h is a different, general format.)
//
// Layout of one block packed at width b (0 to 32): 16 × b bytes, no header. The values form
// 4 lanes: lane L (0..3) holds v[L], v[L+4], v[L+8], ..., v[L+124]. Each lane is a bit stream
// of its 32 values, b bits each, least significant bit first, in b 32-bit words (a value
// that does not fit in the rest of a word goes on at bit 0 of the next). Word w of lane L is
// stored as u32 LE at byte 16 × w + 4 × L. Width 0 stores nothing.
//
//   Example, b = 3, v[40] = 7 and every other value 0: v[40] is value 10 of lane 0, bits 30..32
//   of that lane, so word 0 of lane 0 = 0xC0000000 and word 1 of lane 0 = 0x00000001:
//     bytes 0..3 = 00 00 00 C0, bytes 16..19 = 01 00 00 00, the other 40 bytes 00.
//
// Three modes, each with its own width rule (`num_bits*` gives the width a block needs):
//   plain                 the values themselves.
//   strictly sorted       v[0] - p - 1 (or v[0] without an initial value p), then
//                         v[i] - v[i-1] - 1: for strictly increasing values.
//   sorted                v[0] - p, then v[i] - v[i-1]: for non-decreasing values.
// Packing keeps the low b bits of each packed value, so values (or deltas) wider than b lose
// their high bits rather than spill into their neighbours.
//
// Implementations: a scalar reference, SSE2 (always there on x86-64) and AVX2 where the CPU
// has it. All give the same bytes and values; the default constructor picks the fastest the
// CPU supports, once, at run time.
//
// Contract: widths above 32 and buffers shorter than 16 × b bytes are programming errors
// that stop the process (readers check a stored width and length before they call).
//
// Thread safety: a BlockBitPacker is an immutable value; use it from any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace sevrik {

namespace block_kernels {
struct Kernels;
}

class BlockBitPacker {
 public:
  static constexpr size_t kBlockLen = 128;
  static constexpr uint8_t kMaxNumBits = 32;
  using Block = std::span<const uint32_t, kBlockLen>;
  using BlockOut = std::span<uint32_t, kBlockLen>;

  // Bytes of a block packed at `num_bits`.
  static constexpr size_t compressed_block_size(uint8_t num_bits) { return 16 * size_t{num_bits}; }

  enum class Isa : uint8_t { Scalar, Sse2, Avx2 };
  // Whether this build and this CPU can run `isa`.
  static bool is_supported(Isa isa);
  // The fastest supported implementation.
  static Isa best_isa();
  static const char* isa_name(Isa isa);  // "scalar", "sse2", "avx2"

  BlockBitPacker();
  // A given implementation (for tests and benchmarks); an unsupported one falls back to the
  // scalar reference.
  explicit BlockBitPacker(Isa isa);
  Isa isa() const { return isa_; }

  // The width each mode needs for `in`: the number of significant bits of the largest packed
  // value (0 when all are 0).
  uint8_t num_bits(Block in) const;
  uint8_t num_bits_strictly_sorted(std::optional<uint32_t> initial, Block in) const;
  uint8_t num_bits_sorted(uint32_t initial, Block in) const;

  // Pack `in` at `num_bits` into the front of `out`; return the bytes written (16 × num_bits).
  size_t compress(Block in, std::span<uint8_t> out, uint8_t num_bits) const;
  size_t compress_strictly_sorted(std::optional<uint32_t> initial, Block in, std::span<uint8_t> out,
                                  uint8_t num_bits) const;
  size_t compress_sorted(uint32_t initial, Block in, std::span<uint8_t> out, uint8_t num_bits) const;

  // Unpack one block from the front of `in` into `out`; return the bytes read (16 × num_bits).
  size_t decompress(std::span<const uint8_t> in, BlockOut out, uint8_t num_bits) const;
  size_t decompress_strictly_sorted(std::optional<uint32_t> initial, std::span<const uint8_t> in, BlockOut out,
                                    uint8_t num_bits) const;
  size_t decompress_sorted(uint32_t initial, std::span<const uint8_t> in, BlockOut out, uint8_t num_bits) const;

 private:
  Isa isa_;
  const block_kernels::Kernels* kernels_;
};

}  // namespace sevrik
