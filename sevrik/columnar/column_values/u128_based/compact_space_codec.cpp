/*
 * Stores u128 values as bit-packed codes followed by a footer that describes how to turn codes
 * back into values. Writing takes two passes over the same values: train_from() fixes the compact
 * space and the code width, then compress_into() emits codes, footer and footer length. Reading
 * goes from the back: open() takes the length, parses and checks the footer, and keeps the bytes
 * for the unpacker. Queries translate value bounds into code bounds and scan the packed codes,
 * which works because codes increase with the values.
 */
#include "columnar/column_values/u128_based/compact_space_codec.h"

#include <algorithm>
#include <set>

#include "columnar/column_values/u64_based/codec.h"
#include "common/binary_serializable.h"
#include "common/counting_writer.h"

namespace sevrik::columnar {

namespace {

// The footer length is the trailing u32: compress_into() writes it last and open() reads it first.
constexpr size_t kFooterLenBytes = 4;
constexpr size_t kFlagsBytes = 8;

IoError corrupt(std::string what) { return IoError(IoErrorKind::InvalidData, "Corrupt compact space column: " + what); }

IoResult<void> write_vint_u128(u128 v, Write& w) { return serialize(VIntU128{v}, w); }

// The footer's compact space: the ranges as deltas from the previous end.
IoResult<void> write_compact_space(const CompactSpace& space, Write& w) {
  // First codes are not stored, since the reader can recount them from the range lengths. The
  // ranges [10, 10], [20, 20] and [1000, 1000] are written as 3, then the pairs (10, 0), (10, 0)
  // and (980, 0).
  if (auto r = serialize(VInt{space.ranges().size()}, w); !r) return r;
  u128 prev_end = 0;
  for (const CoveredRange& range : space.ranges()) {
    if (auto r = write_vint_u128(range.start - prev_end, w); !r) return r;
    if (auto r = write_vint_u128(range.end - range.start, w); !r) return r;
    prev_end = range.end;
  }
  return {};
}

// Reads the ranges back, numbering them from code 1; refuses ranges that run backwards,
// overlap, leave the domain or hold more than 2^32 - 1 codes.
IoResult<CompactSpace> read_compact_space(ByteReader& r) {
  auto count = VInt::deserialize(r);
  if (!count) return std::unexpected(count.error());
  if (*count == 0) return std::unexpected(corrupt("no covered range"));
  // Each range takes at least two bytes: never reserve more than the footer could hold.
  std::vector<CoveredRange> ranges;
  ranges.reserve(std::min<uint64_t>(*count, r.remaining() / 2));
  u128 prev_end = 0;
  // Held as u128 so that it can step past 2^32 - 1 after a last full range without wrapping; the
  // check in the loop then refuses a further range.
  u128 next_code = 1;
  for (uint64_t i = 0; i < *count; ++i) {
    auto start_delta = VIntU128::deserialize(r);
    if (!start_delta) return std::unexpected(start_delta.error());
    auto len_delta = VIntU128::deserialize(r);
    if (!len_delta) return std::unexpected(len_delta.error());
    // A delta of 0 would start the range on the previous range's inclusive end. The first range
    // has no predecessor and may start at 0.
    if (i > 0 && *start_delta == 0) return std::unexpected(corrupt("covered ranges overlap"));
    // Tested by subtraction before adding, because the u128 sum would wrap and look like a small
    // valid start.
    if (*start_delta > kU128Max - prev_end) return std::unexpected(corrupt("covered range past 2^128 - 1"));
    const u128 start = prev_end + *start_delta;
    if (*len_delta > kU128Max - start) return std::unexpected(corrupt("covered range past 2^128 - 1"));
    const u128 end = start + *len_delta;
    // The range's last code is next_code + len_delta and must fit 32 bits. The first test has to
    // come first, as it keeps the subtraction in the second from wrapping.
    if (next_code > UINT32_MAX || *len_delta > UINT32_MAX - next_code) {
      return std::unexpected(corrupt("codes beyond 32 bits"));
    }
    ranges.push_back({start, end, static_cast<uint32_t>(next_code)});
    next_code += *len_delta + 1;
    prev_end = end;
  }
  return CompactSpace(std::move(ranges));
}

}  // namespace

// Consumes `values`, so compress_into() needs a fresh iterator over the same column. The set
// yields the values sorted and without duplicates, as get_compact_space() requires, while `total`
// counts duplicates too, because a blank saves bits on every row.
IoResult<CompactSpaceCompressor> CompactSpaceCompressor::train_from(ValueIter<u128>& values) {
  std::set<u128> distinct;
  uint32_t total = 0;
  while (auto v = values.next()) {
    distinct.insert(*v);
    ++total;
  }
  const std::vector<u128> sorted(distinct.begin(), distinct.end());
  // An empty column gets 0 for both bounds, which lies in the single range [0, 0] of its compact
  // space, so the bounds check in open() accepts it.
  const u128 min = sorted.empty() ? 0 : sorted.front();
  const u128 max = sorted.empty() ? 0 : sorted.back();
  auto space = get_compact_space(sorted, total, kCostPerBlankInBits);
  if (!space) return std::unexpected(space.error());
  const u128 amplitude = space->amplitude_compact_space();
  if (amplitude > UINT32_MAX) {
    return std::unexpected(
        IoError(IoErrorKind::Other, "Too many distinct values: the compact space codes exceed 32 bits"));
  }
  // The width follows from the largest code, not from the number of rows, so every code of the
  // space fits.
  const uint8_t num_bits = compute_num_bits(static_cast<uint64_t>(amplitude));
  return CompactSpaceCompressor(std::move(*space), num_bits, min, max, total);
}

IoResult<void> CompactSpaceCompressor::compress_into(ValueIter<u128>& values, Write& sink) const {
  BitPacker packer;
  while (auto v = values.next()) {
    const auto code = compact_space_.u128_to_compact(*v);
    if (!code) {
      return std::unexpected(
          IoError(IoErrorKind::InvalidData, "Could not convert value to compact_space. This is a bug."));
    }
    if (auto r = packer.write(*code, num_bits_, sink); !r) return r;
  }
  // Writes out the last partial byte so that the footer starts on a byte boundary: three codes of
  // 2 bits fill 6 bits and take one byte.
  if (auto r = packer.flush(sink); !r) return r;

  // Counting starts after the codes, so the total covers the footer alone and the footer need not
  // be buffered to learn its length.
  CountingWriter footer(sink);
  if (auto r = serialize(uint64_t{0}, footer); !r) return r;
  if (auto r = write_vint_u128(min_value_, footer); !r) return r;
  if (auto r = write_vint_u128(max_value_, footer); !r) return r;
  if (auto r = write_vint_u128(num_vals_, footer); !r) return r;
  if (auto r = serialize(num_bits_, footer); !r) return r;
  if (auto r = write_compact_space(compact_space_, footer); !r) return r;
  // Goes to `sink` directly, past the counter, because the length does not include its own four
  // bytes.
  return serialize(static_cast<uint32_t>(footer.written_bytes()), sink);
}

IoResult<CompactSpaceDecompressor> CompactSpaceDecompressor::open(SharedBytes bytes) {
  if (bytes.size() < kFooterLenBytes) return std::unexpected(corrupt("shorter than its footer length"));
  const size_t before_len = bytes.size() - kFooterLenBytes;
  const uint64_t footer_len = get_le(bytes.data() + before_len, kFooterLenBytes);
  if (footer_len > before_len) {
    return std::unexpected(corrupt("footer of " + std::to_string(footer_len) + " bytes but only " +
                                   std::to_string(before_len) + " bytes before it"));
  }
  // Whatever precedes the footer is the code array. For an empty column of 19 bytes, before_len is
  // 15 and footer_len is 15, which leaves 0 code bytes.
  const size_t codes_len = before_len - static_cast<size_t>(footer_len);
  ByteReader r(bytes.as_span().subspan(codes_len, static_cast<size_t>(footer_len)));
  // The flags are stepped over without looking at their value.
  if (auto flags = r.read_exact(kFlagsBytes); !flags) return std::unexpected(flags.error());
  auto min = VIntU128::deserialize(r);
  if (!min) return std::unexpected(min.error());
  auto max = VIntU128::deserialize(r);
  if (!max) return std::unexpected(max.error());
  auto num_vals = VIntU128::deserialize(r);
  if (!num_vals) return std::unexpected(num_vals.error());
  auto num_bits = r.read_u8();
  if (!num_bits) return std::unexpected(num_bits.error());
  auto space = read_compact_space(r);
  if (!space) return std::unexpected(space.error());

  // Must precede the cast to uint32_t below, which would otherwise drop the high bits and accept a
  // wrong row count.
  if (*num_vals > UINT32_MAX) return std::unexpected(corrupt("more than 2^32 - 1 values"));
  if (*num_bits > 32) return std::unexpected(corrupt("codes of " + std::to_string(*num_bits) + " bits"));
  const auto rows = static_cast<uint32_t>(*num_vals);
  const auto need = packed_len(rows, *num_bits);
  // Only a lower limit: the code array may be longer than the rows need, but not shorter.
  if (!need || *need > codes_len) return std::unexpected(corrupt("codes end before their rows"));
  // CompactSpaceU64Accessor relies on this check when it looks up the codes of both bounds.
  if (*min > *max || !space->u128_to_compact(*min) || !space->u128_to_compact(*max)) {
    return std::unexpected(corrupt("smallest or largest value outside the compact space"));
  }
  // The unpacker reads from the start of the body; the footer behind the codes lets it
  // load whole words near their end.
  return CompactSpaceDecompressor(std::move(bytes), std::move(*space), BitUnpacker(*num_bits), *min, *max, rows);
}

void CompactSpaceDecompressor::get_row_ids_for_code_range(uint32_t low, uint32_t high, uint32_t start, uint32_t end,
                                                          std::vector<uint32_t>& out) const {
  // Rows past num_vals_ would read padding or footer bytes as codes. Rows are half-open, whereas
  // `low` and `high` are both inclusive.
  end = std::min(end, num_vals_);
  if (low > high || start >= end) {
    out.clear();
    return;
  }
  unpacker_.get_ids_for_value_range(low, high, start, end, data_.as_span(), out);
}

void CompactSpaceDecompressor::get_row_ids_for_value_range(u128 low, u128 high, uint32_t start, uint32_t end,
                                                           std::vector<uint32_t>& out) const {
  out.clear();
  if (low > high) return;
  const auto ranges = compact_space_.ranges();
  const auto low_code = compact_space_.u128_to_compact(low);
  const auto high_code = compact_space_.u128_to_compact(high);
  // Both bounds in the same blank: no value can lie between them.
  if (!low_code && !high_code && low_code.error() == high_code.error()) return;
  // A bound in a blank moves inward, `low` up and `high` down. With ranges [10, 10], [20, 20],
  // [1000, 1000] and the query 15 to 500, `low` reports index 1 and takes that range's first code,
  // 2.
  uint32_t from;
  if (low_code) {
    from = *low_code;
  } else {
    if (low_code.error() >= ranges.size()) return;  // above the last range
    from = ranges[low_code.error()].first_code;
  }
  // `high` reports the index of the range above it, so the one before holds the nearest smaller
  // values. In the same query 500 reports index 2, and the last code of range 1 is 2 + 0 = 2, so
  // only rows holding 20 match.
  uint32_t to;
  if (high_code) {
    to = *high_code;
  } else {
    if (high_code.error() == 0) return;  // below the first range
    const CoveredRange& before = ranges[high_code.error() - 1];
    to = before.first_code + static_cast<uint32_t>(before.end - before.start);
  }
  get_row_ids_for_code_range(from, to, start, end, out);
}

// The parameter is moved from before the body runs, so the lookups go through the member.
CompactSpaceU64Accessor::CompactSpaceU64Accessor(CompactSpaceDecompressor decompressor)
    : decompressor_(std::move(decompressor)) {
  // open() has checked that both bounds have codes.
  min_code_ = decompressor_.compact_space().u128_to_compact(decompressor_.min_value()).value_or(0);
  max_code_ = decompressor_.compact_space().u128_to_compact(decompressor_.max_value()).value_or(0);
}

void CompactSpaceU64Accessor::get_row_ids_for_value_range(uint64_t low, uint64_t high, uint32_t start, uint32_t end,
                                                          std::vector<uint32_t>& out) const {
  // Every code from 1 to the largest one stands for exactly one value, so the code range
  // is the value range of the codes' values.
  const u128 largest = decompressor_.compact_space().amplitude_compact_space();
  const uint64_t from = std::max<uint64_t>(low, 1);
  // Clamped while still 64 bits wide, since narrowing first would turn a high bound of 2^40 into 0
  // and lose every match.
  const uint64_t to = std::min<uint64_t>(high, static_cast<uint64_t>(largest));
  // Happens when `high` is 0, when `low` is above the largest code, or when the caller's bounds
  // are reversed.
  if (from > to) {
    out.clear();
    return;
  }
  decompressor_.get_row_ids_for_code_range(static_cast<uint32_t>(from), static_cast<uint32_t>(to), start, end, out);
}

}  // namespace sevrik::columnar
