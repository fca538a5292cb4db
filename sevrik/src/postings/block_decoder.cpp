#include "postings/block_decoder.h"

#include "postings/doc_set.h"

namespace sevrik {
namespace {

// Reads one VInt of at most 5 bytes at `pos`, advancing it; false when cut short or longer.
// With kPositive a value of 0 is refused as well, in the same comparison as a value beyond
// 32 bits (v − 1 wraps for 0), so that the sorted decode's strictly-rising check and the
// frequencies' check cost nothing per value.
template <bool kPositive>
inline bool read_vint(std::span<const uint8_t> data, size_t& pos, uint32_t& value) {
  uint64_t v = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (pos >= data.size()) return false;
    const uint8_t b = data[pos++];
    v |= uint64_t{b & 0x7Fu} << shift;
    if (b & 0x80) {
      if (kPositive ? v - 1 >= UINT32_MAX : v > UINT32_MAX) return false;
      value = static_cast<uint32_t>(v);
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<size_t> BlockDecoder::uncompress_vint_sorted(std::span<const uint8_t> data, uint32_t offset, size_t n,
                                                           uint32_t fill) {
  output_.fill(fill);
  output_len_ = n;
  size_t pos = 0;
  uint64_t sum = offset;
  size_t i = 0;
  // Ids rise strictly, so every delta is at least 1; only a list's very first id (no block
  // before it, offset 0) may be document 0 itself.
  if (offset == 0 && n > 0) {
    uint32_t first;
    if (!read_vint<false>(data, pos, first) || first >= TERMINATED) return std::nullopt;
    sum = first;
    output_[0] = first;
    i = 1;
  }
  for (; i < n; ++i) {
    uint32_t delta;
    if (!read_vint<true>(data, pos, delta)) return std::nullopt;
    sum += delta;
    if (sum >= TERMINATED) return std::nullopt;
    output_[i] = static_cast<uint32_t>(sum);
  }
  return pos;
}

std::optional<size_t> BlockDecoder::uncompress_vint_unsorted(std::span<const uint8_t> data, size_t n, uint32_t fill) {
  output_.fill(fill);
  output_len_ = n;
  size_t pos = 0;
  // Every document of a list holds its term at least once.
  for (size_t i = 0; i < n; ++i) {
    if (!read_vint<true>(data, pos, output_[i])) return std::nullopt;
  }
  return pos;
}

size_t BlockDecoder::uncompress_block_strictly_sorted(std::span<const uint8_t> data, std::optional<uint32_t> initial,
                                                      uint8_t num_bits) {
  output_len_ = kCompressionBlockSize;
  return packer_.decompress_strictly_sorted(initial, data, output_, num_bits);
}

size_t BlockDecoder::uncompress_block_sorted(std::span<const uint8_t> data, uint32_t initial, uint8_t num_bits) {
  output_len_ = kCompressionBlockSize;
  return packer_.decompress_sorted(initial, data, output_, num_bits);
}

size_t BlockDecoder::uncompress_block_unsorted(std::span<const uint8_t> data, uint8_t num_bits) {
  output_len_ = kCompressionBlockSize;
  return packer_.decompress(data, output_, num_bits);
}

}  // namespace sevrik
