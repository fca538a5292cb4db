// Blockwise linear codec: a line per block of 512 rows over x = (v - min_value) / gcd, and
// each x's residual above its block's line.
//
// Body:
//   data part    the residuals of every block, one packed bit stream, block b at its own
//                width w_b (a full block fills 64 * w_b bytes)
//   block table  per block: VInt slope, VInt intercept, u8 width
//   footer       u32 LE, the byte length of the block table
// Example: 0..999 -> stats 80 81 67 87 68 87, no data (both widths 0), the table
// 00 00 00 00 90 80 00 | 00 00 00 00 90 00 84 00 (slope 1 << 32, intercepts 0 and 512,
// widths 0), footer 0F 00 00 00.
//
// Thread safety: the reader is immutable and may be read from any thread.
#pragma once

#include <memory>
#include <vector>

#include "bitpacker/bit_packer.h"
#include "columnar/column_values/line.h"
#include "columnar/column_values/u64_based/codec.h"

namespace sevrik::columnar {

inline constexpr uint32_t kBlockwiseBlockLen = 512;
inline constexpr uint32_t kBlockwiseBlockShift = 9;

struct Block {
  Line line;
  BitUnpacker unpacker{0};
  uint64_t residual_offset = 0;  // byte offset of the block's residuals in the data part
};

class BlockwiseLinearReader final : public ColumnValues<uint64_t> {
 public:
  uint64_t get_val(uint32_t row) const override {
    const uint32_t b = row >> kBlockwiseBlockShift;
    const uint32_t j = row & (kBlockwiseBlockLen - 1);
    if (b >= blocks_->size()) return stats_.min_value;  // outside the contract; kept in bounds
    const Block& block = (*blocks_)[b];
    const auto data = data_.as_span().subspan(block.residual_offset);
    return stats_.min_value + stats_.gcd * (block.line.eval(j) + block.unpacker.get(j, data));
  }
  uint64_t min_value() const override { return stats_.min_value; }
  uint64_t max_value() const override { return stats_.max_value; }
  uint32_t num_vals() const override { return stats_.row_count; }

 private:
  friend struct BlockwiseLinearCodec;
  BlockwiseLinearReader(std::shared_ptr<const std::vector<Block>> blocks, SharedBytes data, ColumnStats stats)
      : blocks_(std::move(blocks)), data_(std::move(data)), stats_(stats) {}
  std::shared_ptr<const std::vector<Block>> blocks_;
  SharedBytes data_;
  ColumnStats stats_;
};

struct BlockwiseLinearCodec {
  using Reader = BlockwiseLinearReader;
  static IoResult<BlockwiseLinearReader> load(SharedBytes bytes);
};

class BlockwiseLinearEstimator final : public ColumnCodecEstimator {
 public:
  BlockwiseLinearEstimator() { block_.reserve(kBlockwiseBlockLen); }
  void collect(uint64_t value) override;
  void finalize() override;
  std::optional<uint64_t> estimate(const ColumnStats& stats) const override;
  IoResult<void> serialize(const ColumnStats& stats, ValueIter<uint64_t>& values, Write& sink) override;

  // Accounts for the block being collected.
  void flush_block_estimate();

 private:
  std::vector<uint64_t> block_;
  uint64_t packed_bytes_ = 0;
  uint64_t table_bytes_ = 0;
};

}  // namespace sevrik::columnar
