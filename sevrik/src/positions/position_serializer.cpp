/*
 * Collects one term's deltas in memory, packing each full block as it fills, and writes the list
 * out when the term is closed. The block count and widths precede the packed data but are complete
 * only at the end, hence the separate buffers. Closing a term empties them, so it must come before
 * the next term's first deltas.
 */
#include "positions/position_serializer.h"

#include <algorithm>
#include <string>

#include "common/vint.h"

namespace sevrik {

PositionSerializer::PositionSerializer(Write& output) : output_(output) { buffer_.reserve(128'000); }

void PositionSerializer::write_positions(std::span<const uint32_t> deltas) {
  while (!deltas.empty()) {
    // With 100 deltas held and 60 arriving, 28 complete the block and 32 start the next one.
    const size_t n = std::min(deltas.size(), kPositionBlockLen - block_len_);
    std::copy_n(deltas.begin(), n, block_.begin() + block_len_);
    block_len_ += n;
    deltas = deltas.subspan(n);
    if (block_len_ == kPositionBlockLen) flush_block();
  }
}

void PositionSerializer::flush_block() {
  if (block_len_ == kPositionBlockLen) {
    const uint8_t width = packer_.num_bits(block_);
    const size_t at = buffer_.size();
    buffer_.resize(at + BlockBitPacker::compressed_block_size(width));
    packer_.compress(block_, std::span<uint8_t>(buffer_).subspan(at), width);
    bit_widths_.push_back(width);
  } else {
    // The tail goes straight into the growing buffer: up to 127 values of up to 5 bytes.
    for (size_t i = 0; i < block_len_; ++i) VInt::serialize_into_vec(block_[i], buffer_);
  }
  block_len_ = 0;
}

IoResult<void> PositionSerializer::close_term() {
  // Encodes the remaining deltas as the tail; after an exact multiple of 128 none remain and this
  // adds nothing.
  flush_block();
  uint8_t count[VInt::kMaxLen];
  const size_t count_len = VInt::serialize_into(bit_widths_.size(), count);
  const uint64_t total = count_len + bit_widths_.size() + buffer_.size();
  IoResult<void> result;
  if (total > UINT32_MAX) {
    result = std::unexpected(IoError(IoErrorKind::InvalidInput,
                                     "positions list of " + std::to_string(total) + " bytes exceeds 4 GiB"));
  } else {
    const std::span<const uint8_t> parts[] = {std::span<const uint8_t>(count, count_len), bit_widths_, buffer_};
    for (auto part : parts) {
      if (part.empty()) continue;
      result = output_.write_all(part);
      if (!result) break;
    }
  }
  // Cleared on failure too, so a refused list leaves no bytes in the next term's.
  bit_widths_.clear();
  buffer_.clear();
  return result;
}

IoResult<void> PositionSerializer::close() { return output_.flush(); }

}  // namespace sevrik
