// The scalar reference of the block bit packer: the layout written out value by value, as
// plainly as possible. The SIMD kernels are tested against it.
#include <cstring>
#include <utility>

#include "bitpacker/block_kernels.h"
#include "common/bytes.h"

namespace sevrik::block_kernels {
namespace {

// Word `word` of lane `lane`: u32 LE at byte 16 × word + 4 × lane.
uint32_t load_word(const uint8_t* block, uint32_t word, uint32_t lane) {
  return static_cast<uint32_t>(get_le(block + 16 * word + 4 * lane, 4));
}

// Reads the word, ORs and writes it back, so bits set by earlier values stay. That is why `pack`
// zeroes the block first.
void or_word(uint8_t* block, uint32_t word, uint32_t lane, uint32_t bits) {
  store_le(block + 16 * word + 4 * lane, load_word(block, word, lane) | bits, 4);
}

// The value mode `M` packs for position i.
template <int M>
uint32_t packed_value(const uint32_t* in, uint32_t i, uint32_t start) {
  if constexpr (M == kPlain) return in[i];
  const uint32_t prev = i == 0 ? start : in[i - 1];
  // Unsigned subtraction wraps, so a value below its predecessor still survives at width 32, where
  // the wrapping addition in `unpack` restores it.
  if constexpr (M == kSorted) return in[i] - prev;
  return in[i] - prev - 1;
}

template <int M, int B>
void pack(const uint32_t* in, uint8_t* out, uint32_t start) {
  std::memset(out, 0, 16 * B);
  if constexpr (B > 0) {
    // Shifting a 32-bit 1 by 32 is undefined, so the full-width mask is written out.
    const uint32_t mask = B == 32 ? 0xFFFFFFFFu : (1u << B) - 1;
    for (uint32_t i = 0; i < 128; ++i) {
      // Bits above the width are cut off here; left in, they would be ORed into the next value of
      // the lane.
      const uint32_t value = packed_value<M>(in, i, start) & mask;
      const uint32_t lane = i % 4;
      const uint32_t bit = (i / 4) * B;  // position in the lane's bit stream
      const uint32_t word = bit / 32;
      const uint32_t shift = bit % 32;
      or_word(out, word, lane, value << shift);
      // A value that crosses a word boundary is split. With B = 5 and i = 24, bit is 30: the low 2
      // bits go to the top of word 0 and the upper 3 to the bottom of word 1.
      if (shift + B > 32) or_word(out, word + 1, lane, value >> (32 - shift));
    }
  }
}

template <int M, int B>
void unpack(const uint8_t* in, uint32_t* out, uint32_t start) {
  const uint32_t mask = B == 32 ? 0xFFFFFFFFu : (1u << B) - 1;
  uint32_t prev = start;
  for (uint32_t i = 0; i < 128; ++i) {
    uint32_t value = 0;
    if constexpr (B > 0) {
      const uint32_t lane = i % 4;
      const uint32_t bit = (i / 4) * B;
      const uint32_t word = bit / 32;
      const uint32_t shift = bit % 32;
      uint64_t bits = load_word(in, word, lane) >> shift;
      // Crossing a word needs a shift of at least 1, so the count stays below 32. The last group
      // ends exactly at word B, so no word past the block is read.
      if (shift + B > 32) bits |= uint64_t{load_word(in, word + 1, lane)} << (32 - shift);
      value = static_cast<uint32_t>(bits) & mask;
    }
    if constexpr (M == kPlain) {
      out[i] = value;
    } else {
      // Keeps the decoded value as the next predecessor, so positions must be decoded in order.
      prev = prev + value + (M == kStrictlySorted ? 1 : 0);
      out[i] = prev;
    }
  }
}

template <int M>
uint32_t or_all(const uint32_t* in, uint32_t start) {
  uint32_t acc = 0;
  for (uint32_t i = 0; i < 128; ++i) acc |= packed_value<M>(in, i, start);
  return acc;
}

template <int M, size_t... B>
constexpr void fill(Kernels& k, std::index_sequence<B...>) {
  ((k.pack[M][B] = &pack<M, B>), ...);
  ((k.unpack[M][B] = &unpack<M, B>), ...);
  k.or_all[M] = &or_all<M>;
}

constexpr Kernels make() {
  Kernels k{};
  fill<kPlain>(k, std::make_index_sequence<kNumWidths>{});
  fill<kSorted>(k, std::make_index_sequence<kNumWidths>{});
  fill<kStrictlySorted>(k, std::make_index_sequence<kNumWidths>{});
  return k;
}

}  // namespace

const Kernels kScalarKernels = make();

}  // namespace sevrik::block_kernels
