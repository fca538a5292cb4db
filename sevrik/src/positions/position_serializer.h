// PositionSerializer: writes the positions of one field's terms into the field's `.pos`
// section.
//
// Each term's occurrences form one stream of deltas: for each document of the term, in
// increasing doc id order, its term-frequency many deltas — the first position itself,
// then the gap to the previous position of the same document. The k-th document's deltas
// start at stream index (sum of the frequencies of documents 0 … k-1). The stream is cut
// into blocks of 128 deltas without regard to documents.
//
// Section format (no header; terms back to back, each term's TermInfo positions range
// covers exactly its list; VInt as in common/vint.h):
//
//   section   := term_list*
//   term_list := num_blocks:VInt  width:u8 ^ num_blocks  packed_block ^ num_blocks  tail
//   packed_block := 128 deltas packed plainly at `width` by the block bit packer
//                   (bitpacker/block_bit_packer.h): 16 × width bytes
//   tail      := delta:VInt ^ (stream length - 128 × num_blocks)   (ended by the range end)
//
// Example: a term in two documents, at positions 1 and 4 of the first and 0 of the second:
// deltas 1 3 0, no full block, so the list is 80 81 83 80. A term whose documents carry no
// positions still gets a list: 80.
//
// A list that would reach 4 GiB cannot be addressed by its TermInfo: `close_term` refuses
// it with InvalidInput and writes nothing of it.
//
// Thread safety: belongs to the one thread that serializes the field.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "bitpacker/block_bit_packer.h"
#include "common/counting_writer.h"
#include "common/io_error.h"

namespace sevrik {

// The number of deltas of a full positions block.
inline constexpr size_t kPositionBlockLen = BlockBitPacker::kBlockLen;

class PositionSerializer {
 public:
  // Writes into `output`, the field's `.pos` section, which must outlive the serializer.
  explicit PositionSerializer(Write& output);
  PositionSerializer(const PositionSerializer&) = delete;
  PositionSerializer& operator=(const PositionSerializer&) = delete;

  // Appends the position deltas of the current term's next document.
  void write_positions(std::span<const uint32_t> deltas);
  // Ends the current term's list and writes it. Returns the output's error, or InvalidInput
  // when the list would be 4 GiB or longer (then nothing of it is written).
  IoResult<void> close_term();
  // Bytes written to the section so far.
  uint64_t written_bytes() const { return output_.written_bytes(); }
  // Flushes the output.
  IoResult<void> close();

 private:
  void flush_block();

  BlockBitPacker packer_;
  std::array<uint32_t, kPositionBlockLen> block_{};
  size_t block_len_ = 0;
  std::vector<uint8_t> bit_widths_;  // one per full block of the current term
  std::vector<uint8_t> buffer_;      // the packed blocks and the tail of the current term
  CountingWriter output_;
};

}  // namespace sevrik
