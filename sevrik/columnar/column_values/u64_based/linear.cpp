/*
 * Fits one line to the first 512 values and stores every value as its distance from that line.
 * While collecting, the estimator tracks the lowest and highest deviation; finalize then lowers or
 * raises the line to the lowest one, so that the residuals start at zero. Both estimate and
 * serialize depend on that shift having been made.
 */
#include "columnar/column_values/u64_based/linear.h"

#include "common/bit_util.h"
#include "common/panic.h"

namespace sevrik::columnar {
namespace {
// Added to each deviation so that small negative and positive ones keep their order as unsigned
// numbers: -2 and 3 land just below and just above the middle instead of at opposite ends.
constexpr uint64_t kMidPoint = (uint64_t{1} << 63) - 1;
}

void LinearCodecEstimator::collect(uint64_t value) {
  if (line_) {
    collect_after_line(value);
    return;
  }
  block_.push_back(value);
  if (block_.size() == kBlockLen) {
    const VecColumn column(block_);
    line_ = Line::train(column);
    // Replays the buffered values in row order, which brings offset_ to 512, the row of the next
    // value collected.
    for (const uint64_t v : block_) collect_after_line(v);
    block_.clear();
  }
}

void LinearCodecEstimator::collect_after_line(uint64_t value) {
  const uint64_t deviation = value - line_->eval(offset_) + kMidPoint;
  lowest_deviation_ = std::min(lowest_deviation_, deviation);
  highest_deviation_ = std::max(highest_deviation_, deviation);
  ++offset_;
}

void LinearCodecEstimator::finalize() {
  // Removes the midpoint again, modulo 2^64. With deviations from -2 to 3 the intercept drops by 2
  // and the residuals run from 0 to 5, which fit 3 bits.
  if (line_) line_->intercept = line_->intercept + lowest_deviation_ - kMidPoint;
}

std::optional<uint64_t> LinearCodecEstimator::estimate(const ColumnStats& stats) const {
  if (!line_) return std::nullopt;
  const uint64_t width = compute_num_bits(highest_deviation_ - lowest_deviation_);
  return stats.num_bytes() + line_->num_bytes() + 1 + (uint64_t{stats.row_count} * width + 7) / 8;
}

IoResult<void> LinearCodecEstimator::serialize(const ColumnStats& stats, ValueIter<uint64_t>& values, Write& sink) {
  if (!line_) panic("a linear body needs a fitted line; the codec is chosen only with an estimate");
  if (auto r = sevrik::serialize(stats, sink); !r) return r;
  if (auto r = sevrik::serialize(*line_, sink); !r) return r;
  // Shifting the intercept moves all residuals equally, so the spread measured while collecting
  // still gives the width.
  const uint8_t width = compute_num_bits(highest_deviation_ - lowest_deviation_);
  if (auto r = sink.write_all(std::span<const uint8_t>(&width, 1)); !r) return r;
  BitPacker packer;
  uint32_t i = 0;
  while (auto v = values.next()) {
    // Values must arrive in the order they were collected, since i is both the row and the line's
    // x.
    if (auto r = packer.write(*v - line_->eval(i++), width, sink); !r) return r;
  }
  return packer.flush(sink);
}

IoResult<LinearReader> LinearCodec::load(SharedBytes bytes) {
  ByteReader reader(bytes.as_span());
  auto stats = deserialize<ColumnStats>(reader);
  if (!stats) return std::unexpected(stats.error());
  auto line = deserialize<Line>(reader);
  if (!line) return std::unexpected(line.error());
  auto width = reader.read_u8();
  if (!width) return std::unexpected(width.error());
  auto unpacker = BitUnpacker::create(*width);
  if (!unpacker) return std::unexpected(invalid_bit_width_error());
  const auto need = packed_len(stats->row_count, *width);
  const SharedBytes data = bytes.slice(reader.position(), bytes.size());
  if (!need || *need > data.size()) return std::unexpected(column_values_too_short_error());
  return LinearReader(data, *stats, *line, *unpacker);
}

}  // namespace sevrik::columnar
