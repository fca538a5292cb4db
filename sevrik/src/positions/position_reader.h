// PositionReader: reads the position deltas of one term's list in a `.pos` section (format
// in positions/position_serializer.h).
//
// `read(offset, out)` fills `out` with the deltas at stream indexes offset … offset +
// out.size() - 1. The reader keeps an anchor (the first full block of the data it still
// looks at) and one decoded block: reads at increasing offsets, as a postings walk makes
// them, decode each block at most once and pass over whole blocks by summing their width
// bytes; a read before the anchor rewinds to the start of the list.
//
// Damaged data never makes the reader look outside the term's bytes. `open` checks the
// block count, the width bytes (each at most 32) and that the packed blocks fit the list;
// `read` fails with DataCorruption when the tail is cut short or the request runs past
// the stream (which a sound list never causes: callers derive offsets from the term
// frequencies written with the positions).
//
// Thread safety: belongs to one postings cursor; copies share the list's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "bitpacker/block_bit_packer.h"
#include "common/error.h"
#include "common/file_slice.h"
#include "common/shared_bytes.h"
#include "positions/position_serializer.h"

namespace sevrik {

class PositionReader {
 public:
  // Reads the term's list. Fails with the slice's I/O error, with InvalidData "Reach end of
  // buffer while reading VInt" when the block count is cut short, and with DataCorruption
  // when the width bytes or packed blocks do not fit the list or a width is above 32.
  static Result<PositionReader> open(const FileSlice& positions);

  // Fills `output` with the deltas starting at stream index `offset`. Fails with
  // DataCorruption as described above (`output` is then unspecified).
  Result<void> read(uint64_t offset, std::span<uint32_t> output);

  // No stream of this list is longer: 128 per full block plus at most 128 tail deltas, and
  // never more tail deltas than tail bytes. Lets callers refuse a damaged frequency before
  // they size a buffer for it.
  uint64_t max_stream_len() const { return max_stream_len_; }

 private:
  PositionReader() = default;
  // Moves the anchor forward to full block `block` (at most num_blocks()).
  void move_anchor_to(uint64_t block);
  // Decodes block `block` whose packed bytes start at `byte_pos`.
  Result<void> decode(uint64_t block, size_t byte_pos);
  uint64_t num_blocks() const { return widths_.size(); }

  SharedBytes bytes_;                   // keeps the spans below alive
  std::span<const uint8_t> widths_;     // one width byte per full block
  std::span<const uint8_t> data_;       // the packed blocks, then the tail
  uint64_t max_stream_len_ = 0;

  uint64_t anchor_block_ = 0;  // the anchor: stream index 128 × anchor_block_
  size_t anchor_byte_ = 0;     // where the anchor block starts in data_

  static constexpr uint64_t kNoBlock = UINT64_MAX;
  uint64_t decoded_block_ = kNoBlock;  // block number held in block_, if any
  size_t decoded_byte_ = 0;            // where it starts in data_
  size_t block_len_ = 0;               // deltas held (128, or the tail's count)
  // No wider alignment than operator new's own: the kernels need none, and a wider one
  // would send every postings cursor (which may hold a reader) through aligned allocation.
  alignas(16) std::array<uint32_t, kPositionBlockLen> block_{};
  BlockBitPacker packer_;
};

}  // namespace sevrik
