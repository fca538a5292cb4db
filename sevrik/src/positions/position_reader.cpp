/*
 * Splits one term's list into width bytes, packed blocks and a VInt tail, then answers reads by
 * copying out of a single decoded block. A read moves the anchor to the block holding its offset,
 * decodes that block unless it is still held, and walks on through the following blocks until the
 * output is full. Opening validates the layout, so packed blocks are later decoded without bounds
 * checks.
 */
#include "positions/position_reader.h"

#include <algorithm>
#include <string>

#include "common/vint.h"

namespace sevrik {
namespace {

SevrikError corrupt(const std::string& what) { return SevrikError::data_corruption("positions list: " + what); }

}  // namespace

Result<PositionReader> PositionReader::open(const FileSlice& positions) {
  auto bytes = positions.read_bytes();
  if (!bytes) return fail(bytes.error());
  PositionReader r;
  r.bytes_ = std::move(*bytes);
  ByteReader in(r.bytes_.as_span());
  auto n = VInt::deserialize(in);
  if (!n) return fail(n.error());
  if (*n > in.remaining()) {
    return fail(corrupt(std::to_string(*n) + " blocks but " + std::to_string(in.remaining()) + " bytes left"));
  }
  r.widths_ = in.rest().first(*n);
  r.data_ = in.rest().subspan(*n);
  uint64_t packed = 0;
  for (uint8_t w : r.widths_) {
    if (w > BlockBitPacker::kMaxNumBits) return fail(corrupt("bit width " + std::to_string(w)));
    packed += BlockBitPacker::compressed_block_size(w);
  }
  if (packed > r.data_.size()) {
    return fail(corrupt("packed blocks need " + std::to_string(packed) + " bytes, " +
                        std::to_string(r.data_.size()) + " present"));
  }
  const uint64_t tail_bytes = r.data_.size() - packed;
  r.max_stream_len_ = kPositionBlockLen * r.num_blocks() + std::min<uint64_t>(tail_bytes, kPositionBlockLen);
  return r;
}

void PositionReader::move_anchor_to(uint64_t block) {
  for (; anchor_block_ < block; ++anchor_block_) {
    anchor_byte_ += BlockBitPacker::compressed_block_size(widths_[anchor_block_]);
  }
}

Result<void> PositionReader::decode(uint64_t block, size_t byte_pos) {
  // Forgotten first, because a tail that fails halfway has already overwritten part of block_; a
  // later read must decode again instead of reusing it.
  decoded_block_ = kNoBlock;
  if (block < num_blocks()) {
    // open() checked that every packed block lies inside data_.
    packer_.decompress(data_.subspan(byte_pos), block_, widths_[block]);
    block_len_ = kPositionBlockLen;
  } else {
    // The tail counts as block num_blocks(). When it is empty, block_len_ becomes 0 and read
    // refuses the first index it tries.
    std::span<const uint8_t> tail = data_.subspan(byte_pos);
    size_t n = 0;
    while (!tail.empty() && n < kPositionBlockLen) {
      auto v = read_u32_vint(tail);
      if (!v) return fail(corrupt("tail delta cut short"));
      block_[n++] = *v;
    }
    block_len_ = n;
  }
  decoded_block_ = block;
  decoded_byte_ = byte_pos;
  return {};
}

Result<void> PositionReader::read(uint64_t offset, std::span<uint32_t> output) {
  if (output.empty()) return {};
  const uint64_t want = offset / kPositionBlockLen;
  // Block starts are found only by summing widths forward, so going back restarts at byte 0.
  if (want < anchor_block_) {
    anchor_block_ = 0;
    anchor_byte_ = 0;
    decoded_block_ = kNoBlock;
  }
  if (want > num_blocks()) return fail(corrupt("read beyond the stream"));
  move_anchor_to(want);
  // A read that crossed blocks leaves the anchor behind the decoded block. Reading 20 deltas at
  // offset 120 takes 8 from block 0 and 12 from block 1; a next read at 140 moves the anchor to 1
  // and finds it decoded.
  if (decoded_block_ != want) {
    if (auto r = decode(want, anchor_byte_); !r) return r;
  }
  size_t i = offset % kPositionBlockLen;
  while (true) {
    if (i >= block_len_) return fail(corrupt("read beyond the stream"));
    const size_t n = std::min(output.size(), block_len_ - i);
    std::copy_n(block_.begin() + i, n, output.begin());
    output = output.subspan(n);
    if (output.empty()) return {};
    if (decoded_block_ >= num_blocks()) return fail(corrupt("read beyond the stream"));
    const size_t next_byte = decoded_byte_ + BlockBitPacker::compressed_block_size(widths_[decoded_block_]);
    if (auto r = decode(decoded_block_ + 1, next_byte); !r) return r;
    i = 0;
  }
}

}  // namespace sevrik
