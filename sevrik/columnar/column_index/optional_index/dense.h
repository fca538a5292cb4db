// The dense form of an optional-index block: one bit per in-block row, in 1,024 mini-blocks
// of 64 rows, each carrying the number of set bits before it so that rank and membership
// take constant time.
//
//   dense block := mini_block*1024                        (10,240 bytes)
//   mini_block  := bits:u64 rank:u16                      (10 bytes, little-endian)
// Bit i of mini-block m is set when in-block row 64m + i has a value; rank is the number
// of set bits in mini-blocks 0 .. m - 1. Example: rows 0 and 65 give mini-block 0 =
// 01 00 00 00 00 00 00 00 00 00, mini-block 1 = 02 00 00 00 00 00 00 00 01 00, and 1,022
// mini-blocks 00*8 02 00.
//
// Thread safety: DenseBlock is a read-only view; a select cursor belongs to its caller.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/write.h"

namespace sevrik::columnar {

inline constexpr uint32_t kMiniBlockRows = 64;
inline constexpr uint32_t kMiniBlockBytes = 10;
inline constexpr uint32_t kMiniBlocksPerBlock = 1024;
inline constexpr uint32_t kDenseBlockBytes = kMiniBlockBytes * kMiniBlocksPerBlock;

struct DenseMiniBlock {
  uint64_t bitvec = 0;
  uint16_t rank = 0;

  void to_bytes(uint8_t (&out)[kMiniBlockBytes]) const;
  static DenseMiniBlock from_bytes(const uint8_t* bytes);
};

// Writes the dense body of the increasing in-block rows `rows`: exactly 10,240 bytes.
IoResult<void> serialize_dense_codec(std::span<const uint16_t> rows, Write& sink);

// A view of one dense body (exactly kDenseBlockBytes bytes).
class DenseBlock {
 public:
  explicit DenseBlock(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  DenseMiniBlock mini_block(uint32_t m) const {
    return DenseMiniBlock::from_bytes(bytes_.data() + m * kMiniBlockBytes);
  }
  bool contains(uint16_t row) const { return (mini_block(row / kMiniBlockRows).bitvec >> (row % kMiniBlockRows)) & 1; }
  // The number of set rows below `row`.
  uint32_t rank(uint16_t row) const;
  // The rank of `row` when it is set.
  std::optional<uint32_t> rank_if_exists(uint16_t row) const;

  // Whether the body is consistent: every mini-block's rank counts the bits before it,
  // `num_rows` bits are set in all, and no bit at or above `row_limit` is set.
  bool is_valid(uint32_t num_rows, uint32_t row_limit) const;

 private:
  std::span<const uint8_t> bytes_;
};

// Select within one dense block: ranks must not decrease; each call resumes at the
// mini-block where the previous one ended.
class DenseBlockSelectCursor {
 public:
  explicit DenseBlockSelectCursor(DenseBlock block) : block_(block) {}
  // The in-block row with in-block rank `rank`, which must be below the block's count.
  uint16_t select(uint16_t rank);

 private:
  DenseBlock block_;
  uint32_t mini_block_ = 0;
};

}  // namespace sevrik::columnar
