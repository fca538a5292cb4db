/*
 * Packs a column as offsets from its minimum divided by the gcd, and answers range queries
 * directly on the packed codes. Writer, estimate and loader each derive the bit width from the
 * amplitude in the statistics, so the three must keep the same formula or stored columns become
 * unreadable.
 */
#include "columnar/column_values/u64_based/bitpacked.h"

#include "common/bit_util.h"

namespace sevrik::columnar {

void BitpackedReader::get_row_ids_for_value_range(uint64_t low, uint64_t high, uint32_t start, uint32_t end,
                                                  std::vector<uint32_t>& out) const {
  // Once this test passes, high is at least min_value and the range overlaps the column's bounds.
  if (low > high || stats_.min_value > high || stats_.max_value < low) {
    out.clear();
    return;
  }
  const uint64_t lo_delta = low > stats_.min_value ? low - stats_.min_value : 0;
  const uint64_t hi_delta = high > stats_.min_value ? high - stats_.min_value : 0;
  // The low bound rounds up and the high bound down, so that only codes inside the range match.
  // With minimum 10 and gcd 10, the range 15 to 30 gives deltas 5 and 20, hence codes 1 to 2, the
  // values 20 and 30.
  const uint64_t lo = lo_delta / stats_.gcd + (lo_delta % stats_.gcd != 0 ? 1 : 0);
  const uint64_t hi = hi_delta / stats_.gcd;
  unpacker_.get_ids_for_value_range(lo, hi, start, end, data_.as_span(), out);
}

IoResult<BitpackedReader> BitpackedCodec::load(SharedBytes bytes) {
  ByteReader reader(bytes.as_span());
  auto stats = deserialize<ColumnStats>(reader);
  if (!stats) return std::unexpected(stats.error());
  const uint8_t width = compute_num_bits(stats->amplitude());
  const auto need = packed_len(stats->row_count, width);
  const SharedBytes data = bytes.slice(reader.position(), bytes.size());
  if (!need || *need > data.size()) return std::unexpected(column_values_too_short_error());
  return BitpackedReader(data, *stats, BitUnpacker(width));
}

std::optional<uint64_t> BitpackedCodecEstimator::estimate(const ColumnStats& stats) const {
  const uint64_t width = compute_num_bits(stats.amplitude());
  // The row count is widened before multiplying so the bit total cannot overflow 32 bits; three
  // rows at width 2 are 6 bits, rounded up to 1 byte.
  return stats.num_bytes() + (uint64_t{stats.row_count} * width + 7) / 8;
}

IoResult<void> BitpackedCodecEstimator::serialize(const ColumnStats& stats, ValueIter<uint64_t>& values,
                                                  Write& sink) {
  if (auto r = sevrik::serialize(stats, sink); !r) return r;
  const uint8_t width = compute_num_bits(stats.amplitude());
  BitPacker packer;
  while (auto v = values.next()) {
    if (auto r = packer.write((*v - stats.min_value) / stats.gcd, width, sink); !r) return r;
  }
  return packer.flush(sink);
}

}  // namespace sevrik::columnar
