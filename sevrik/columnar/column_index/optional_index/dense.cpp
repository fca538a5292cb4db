/*
 * The writer fills one mini-block at a time and emits it once a row falls beyond it, carrying the
 * count of earlier bits along as its rank. The readers combine that stored rank with a popcount
 * inside a single mini-block, and the select cursor does the reverse by searching for the right
 * rank and then for the right bit. They depend on the ranks being right, which is_valid
 * establishes by recounting the whole body.
 */
#include "columnar/column_index/optional_index/dense.h"

#include <optional>

#include "common/bytes.h"
#include "common/panic.h"

namespace sevrik::columnar {

void DenseMiniBlock::to_bytes(uint8_t (&out)[kMiniBlockBytes]) const {
  store_le(out, bitvec, 8);
  store_le(out + 8, rank, 2);
}

DenseMiniBlock DenseMiniBlock::from_bytes(const uint8_t* bytes) {
  return {get_le(bytes, 8), static_cast<uint16_t>(get_le(bytes + 8, 2))};
}

IoResult<void> serialize_dense_codec(std::span<const uint16_t> rows, Write& sink) {
  uint8_t buf[kMiniBlockBytes];
  DenseMiniBlock current;
  uint32_t index = 0;
  auto emit = [&]() -> IoResult<void> {
    current.to_bytes(buf);
    ++index;
    return sink.write_all(std::span<const uint8_t>(buf, kMiniBlockBytes));
  };
  for (const uint16_t row : rows) {
    const uint32_t m = row / kMiniBlockRows;
    // Closes each mini-block before the row's own, including empty ones in a gap. Rows 3 and 130
    // emit mini-block 0 with bit 3, then an empty mini-block 1 with rank 1, before bit 2 is set in
    // mini-block 2.
    while (index < m) {
      if (auto r = emit(); !r) return r;
      current.rank = static_cast<uint16_t>(current.rank + __builtin_popcountll(current.bitvec));
      current.bitvec = 0;
    }
    current.bitvec |= uint64_t{1} << (row % kMiniBlockRows);
  }
  // The mini-block being filled is still pending here, even for an empty row list. The rest are
  // then padded with no bits and the final count as rank, so the body has its fixed size.
  if (auto r = emit(); !r) return r;
  current.rank = static_cast<uint16_t>(current.rank + __builtin_popcountll(current.bitvec));
  current.bitvec = 0;
  while (index < kMiniBlocksPerBlock) {
    if (auto r = emit(); !r) return r;
  }
  return {};
}

uint32_t DenseBlock::rank(uint16_t row) const {
  const DenseMiniBlock block = mini_block(row / kMiniBlockRows);
  // The mask keeps the bits strictly below the row. At bit 0 it is 0, so the stored rank is the
  // answer; with rows 0 and 65 set, rank(66) is 1 + 1 = 2.
  const uint64_t below = block.bitvec & ((uint64_t{1} << (row % kMiniBlockRows)) - 1);
  return static_cast<uint16_t>(block.rank + __builtin_popcountll(below));
}

std::optional<uint32_t> DenseBlock::rank_if_exists(uint16_t row) const {
  const DenseMiniBlock block = mini_block(row / kMiniBlockRows);
  const uint32_t bit = row % kMiniBlockRows;
  if (((block.bitvec >> bit) & 1) == 0) return std::nullopt;
  const uint64_t below = block.bitvec & ((uint64_t{1} << bit) - 1);
  return static_cast<uint16_t>(block.rank + __builtin_popcountll(below));
}

bool DenseBlock::is_valid(uint32_t num_rows, uint32_t row_limit) const {
  if (bytes_.size() != kDenseBlockBytes) return false;
  uint32_t running = 0;
  for (uint32_t m = 0; m < kMiniBlocksPerBlock; ++m) {
    const DenseMiniBlock block = mini_block(m);
    if (block.rank != static_cast<uint16_t>(running)) return false;
    // Rows at or above the limit (the index's row count) never have a value.
    const uint32_t first_row = m * kMiniBlockRows;
    // The count of leading zeros is undefined for 0, so empty mini-blocks are skipped. For bits 2
    // in mini-block 1 the highest row is 64 + 63 - 62 = 65.
    if (block.bitvec != 0) {
      const uint32_t highest = first_row + 63 - static_cast<uint32_t>(__builtin_clzll(block.bitvec));
      if (highest >= row_limit) return false;
    }
    running += static_cast<uint32_t>(__builtin_popcountll(block.bitvec));
  }
  return running == num_rows;
}

uint16_t DenseBlockSelectCursor::select(uint16_t rank) {
  // The last mini-block whose rank is at most `rank` holds the row; empty mini-blocks share
  // the rank of the next one, so the walk passes over them.
  uint32_t m = mini_block_;
  while (m + 1 < kMiniBlocksPerBlock && block_.mini_block(m + 1).rank <= rank) ++m;
  mini_block_ = m;
  const DenseMiniBlock block = block_.mini_block(m);
  uint64_t bits = block.bitvec;
  if (rank < block.rank) panic("dense select: ranks passed to a cursor decreased");
  // Each step clears the lowest set bit, so after rank - block.rank steps the lowest one left is
  // the wanted row. For bits 1011 and a skip of 2, bit 3 remains.
  for (uint32_t skip = rank - block.rank; skip > 0 && bits != 0; --skip) bits &= bits - 1;
  if (bits == 0) panic("dense select: rank beyond the rows of the block");
  return static_cast<uint16_t>(m * kMiniBlockRows + static_cast<uint32_t>(__builtin_ctzll(bits)));
}

}  // namespace sevrik::columnar
