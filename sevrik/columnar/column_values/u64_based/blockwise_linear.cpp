/*
 * Cuts a column into blocks of 512 rows, fits a line to each and packs what remains at a width
 * chosen per block. The estimator first gathers raw values to predict the size, then serialize
 * trains again on normalized values and writes the residuals, the block table and the table's
 * length. Loading works backwards from that length to find the table, then rebuilds each block's
 * data offset from the widths before it.
 */
#include "columnar/column_values/u64_based/blockwise_linear.h"

#include <cmath>

#include "common/bit_util.h"
#include "common/bytes.h"
#include "common/counting_writer.h"
#include "common/panic.h"

namespace sevrik::columnar {
namespace {

constexpr size_t kFooterLen = 4;

IoError bad_block_table_error() { return IoError(IoErrorKind::InvalidData, "Invalid block table in column values"); }

}  // namespace

// Works on raw values, since the minimum and gcd are not known until the whole column has been
// seen; estimate corrects for the gcd afterwards.
void BlockwiseLinearEstimator::collect(uint64_t value) {
  block_.push_back(value);
  if (block_.size() == kBlockwiseBlockLen) {
    flush_block_estimate();
    block_.clear();
  }
}

// Accounts for a last block of fewer than 512 rows. The block is not cleared here, so a second
// call would count it twice.
void BlockwiseLinearEstimator::finalize() {
  if (!block_.empty()) flush_block_estimate();
}

void BlockwiseLinearEstimator::flush_block_estimate() {
  if (block_.empty()) return;
  const VecColumn column(block_);
  const Line line = Line::train(column);
  uint64_t largest = 0;
  // The subtraction is unsigned, so a value below the line would wrap to a huge residual and widen
  // the whole block.
  for (uint32_t j = 0; j < block_.size(); ++j) largest = std::max(largest, block_[j] - line.eval(j));
  const uint64_t width = compute_num_bits(largest);
  packed_bytes_ += (block_.size() * width + 7) / 8;
  table_bytes_ += line.num_bytes() + 1;
}

std::optional<uint64_t> BlockwiseLinearEstimator::estimate(const ColumnStats& stats) const {
  uint64_t e = stats.num_bytes() + table_bytes_ + packed_bytes_ + kFooterLen;
  if (stats.gcd >= 2) {
    const float g = std::floor(std::log2(static_cast<float>(stats.gcd)));
    // Dividing by the gcd saves about floor(log2(gcd)) bits per row, and 0.125 turns bits into
    // bytes. For gcd 10 and 1000 rows that is 3 * 1000 / 8 = 375 bytes.
    const float saving = g * static_cast<float>(stats.row_count) * 0.125f;
    // Truncated toward zero, saturating.
    const uint64_t s = !(saving > 0.0f) ? 0
                       : saving >= 18446744073709551616.0f ? ~uint64_t{0}
                                                          : static_cast<uint64_t>(saving);
    e = e > s ? e - s : 0;
  }
  return e;
}

IoResult<void> BlockwiseLinearEstimator::serialize(const ColumnStats& stats, ValueIter<uint64_t>& values,
                                                   Write& sink) {
  if (auto r = sevrik::serialize(stats, sink); !r) return r;
  // Rounds up to whole blocks: 1000 rows give 1511 >> 9 = 2.
  const uint32_t num_blocks = (stats.row_count + 511u) >> kBlockwiseBlockShift;
  std::vector<std::pair<Line, uint8_t>> table;
  table.reserve(num_blocks);
  // One packer serves all blocks without padding between them: a full block of width w fills
  // exactly 64 * w bytes, so the next one starts on a byte boundary.
  BitPacker packer;
  std::vector<uint64_t> buffer;
  buffer.reserve(kBlockwiseBlockLen);
  std::vector<uint64_t> residuals(kBlockwiseBlockLen);
  for (uint32_t b = 0; b < num_blocks; ++b) {
    buffer.clear();
    while (buffer.size() < kBlockwiseBlockLen) {
      auto v = values.next();
      if (!v) break;
      buffer.push_back((*v - stats.min_value) / stats.gcd);
    }
    // Reached when the iterator runs out before the row count in the statistics is covered.
    if (buffer.empty()) panic("assertion failed: !buffer.is_empty()");
    const VecColumn column(buffer);
    const Line line = Line::train(column);
    uint8_t width = 0;
    for (uint32_t j = 0; j < buffer.size(); ++j) {
      residuals[j] = buffer[j] - line.eval(j);
      width = std::max(width, compute_num_bits(residuals[j]));
    }
    // A separate loop, because the block's width is known only after its last residual has been
    // computed.
    for (uint32_t j = 0; j < buffer.size(); ++j) {
      if (auto r = packer.write(residuals[j], width, sink); !r) return r;
    }
    table.emplace_back(line, width);
  }
  if (table.size() != num_blocks) panic("assertion failed: the number of blocks written equals the block count");
  if (auto r = packer.flush(sink); !r) return r;
  // Counting starts after the packed data is flushed, so the footer holds the length of the table
  // alone.
  CountingWriter counter(sink);
  for (const auto& [line, width] : table) {
    if (auto r = sevrik::serialize(line, counter); !r) return r;
    if (auto r = counter.write_all(std::span<const uint8_t>(&width, 1)); !r) return r;
  }
  uint8_t footer[kFooterLen];
  store_le(footer, counter.written_bytes(), kFooterLen);
  return sink.write_all(std::span<const uint8_t>(footer, kFooterLen));
}

IoResult<BlockwiseLinearReader> BlockwiseLinearCodec::load(SharedBytes bytes) {
  ByteReader reader(bytes.as_span());
  auto stats = deserialize<ColumnStats>(reader);
  if (!stats) return std::unexpected(stats.error());
  const SharedBytes body = bytes.slice(reader.position(), bytes.size());
  if (body.size() < kFooterLen) return std::unexpected(bad_block_table_error());
  const size_t table_end = body.size() - kFooterLen;
  const uint64_t table_len = get_le(body.data() + table_end, kFooterLen);
  // Checked before the subtraction below, which would otherwise wrap. For the values 0 to 999 the
  // body has 19 bytes: table_end is 15, table_len is 15 and no data bytes remain.
  if (table_len > table_end) return std::unexpected(bad_block_table_error());
  const size_t data_len = table_end - table_len;
  const SharedBytes data = body.slice(0, data_len);

  const uint32_t num_blocks = (stats->row_count + 511u) >> kBlockwiseBlockShift;
  // Every entry takes at least 3 bytes: never reserve more than the table could hold.
  if (uint64_t{num_blocks} * 3 > table_len) return std::unexpected(column_values_too_short_error());
  // Held by shared_ptr, so copies of the reader share one table.
  auto blocks = std::make_shared<std::vector<Block>>();
  blocks->reserve(num_blocks);
  ByteReader table(body.as_span().subspan(data_len, table_len));
  uint64_t offset = 0;
  for (uint32_t b = 0; b < num_blocks; ++b) {
    auto line = deserialize<Line>(table);
    if (!line) return std::unexpected(line.error());
    auto width = table.read_u8();
    if (!width) return std::unexpected(width.error());
    auto unpacker = BitUnpacker::create(*width);
    if (!unpacker) return std::unexpected(invalid_bit_width_error());
    const uint64_t first_row = uint64_t{b} << kBlockwiseBlockShift;
    // The last block may be partial: with 1000 rows, block 1 starts at row 512 and holds 488.
    const uint64_t rows = std::min<uint64_t>(kBlockwiseBlockLen, stats->row_count - first_row);
    const uint64_t need = (rows * *width + 7) / 8;
    // The offset is compared first so that data_len - offset cannot wrap. This also keeps every
    // residual_offset within the data, which get_val relies on when it takes its subspan.
    if (offset > data_len || need > data_len - offset) return std::unexpected(column_values_too_short_error());
    blocks->push_back(Block{*line, *unpacker, offset});
    // Advances by a full block's size even after a partial one, which is harmless because only the
    // last block can be partial.
    offset += 64 * uint64_t{*width};
  }
  return BlockwiseLinearReader(std::move(blocks), data, *stats);
}

}  // namespace sevrik::columnar
