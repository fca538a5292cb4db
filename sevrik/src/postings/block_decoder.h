// BlockDecoder: one decoded block of up to 128 u32 values of a postings list (doc ids or
// term frequencies).
//
// All 128 slots always hold a value: a decode first sets the slots past its output to a
// fill value (for doc ids TERMINATED, so that a search over all 128 slots stays valid in
// a short block). Only the first output_len() values are decoded ones.
//
// The VInt decodes check every value against the input: a value cut short, longer than 5
// bytes, a running sum reaching TERMINATED, a sorted delta of 0 (a repeated doc id; only the
// first id of a list starting at offset 0 may be 0) or an unsorted value of 0 (a term
// frequency of 0) makes them return none (the decoder's contents are then unspecified).
// The packed decodes check nothing: they need 16 × num_bits bytes (num_bits at most 32),
// which the caller checks, and the caller checks the values it needs checked.
//
// Thread safety: belongs to one postings cursor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "bitpacker/block_bit_packer.h"
#include "postings/postings_format.h"

namespace sevrik {

class BlockDecoder {
 public:
  explicit BlockDecoder(uint32_t fill = 0) { output_.fill(fill); }

  // Decodes `n` (at most 128) VInt deltas as running sums starting from `offset`; returns
  // the bytes consumed.
  std::optional<size_t> uncompress_vint_sorted(std::span<const uint8_t> data, uint32_t offset, size_t n,
                                               uint32_t fill);
  // Decodes `n` (at most 128) VInt values, each at least 1 (term frequencies), as they are;
  // returns the bytes consumed.
  std::optional<size_t> uncompress_vint_unsorted(std::span<const uint8_t> data, size_t n, uint32_t fill);

  // Decodes 128 packed values; each returns the bytes read (16 × num_bits).
  size_t uncompress_block_strictly_sorted(std::span<const uint8_t> data, std::optional<uint32_t> initial,
                                          uint8_t num_bits);
  size_t uncompress_block_sorted(std::span<const uint8_t> data, uint32_t initial, uint8_t num_bits);
  size_t uncompress_block_unsorted(std::span<const uint8_t> data, uint8_t num_bits);

  // Marks the decoder empty, every slot `fill`.
  void clear(uint32_t fill) {
    output_.fill(fill);
    output_len_ = 0;
  }

  // The decoded values.
  std::span<const uint32_t> output_array() const { return {output_.data(), output_len_}; }
  // All 128 slots, the fill included.
  const std::array<uint32_t, kCompressionBlockSize>& full_output() const { return output_; }
  std::array<uint32_t, kCompressionBlockSize>& full_output_mut() { return output_; }
  uint32_t output(size_t i) const { return output_[i]; }
  size_t output_len() const { return output_len_; }

 private:
  // No wider alignment than operator new's own: the kernels need none, and a wider one
  // would send every scorer holding a decoder through aligned allocation.
  alignas(16) std::array<uint32_t, kCompressionBlockSize> output_;  // every constructor fills it
  size_t output_len_ = 0;
  BlockBitPacker packer_;
};

}  // namespace sevrik
