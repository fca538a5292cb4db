// The compact-space codec of u128 column values: the compressor, trained on a first pass
// over the values, writes each value's code (compact_space.h) in just enough bits and a
// footer describing the compact space; the decompressor reads codes back into values and
// answers value-range queries on the codes; CompactSpaceU64Accessor shows the codes
// themselves as a u64 column.
//
// Layout written by compress_into (after the column header of u128_based.h):
//
//   body    := codes footer footer_len:u32
//   codes   := the code of every value, in row order, num_bits bits each, packed as in
//              bitpacker/bit_packer.h (ceil(n * num_bits / 8) bytes)
//   footer  := flags:u64 (0, ignored) min:VIntU128 max:VIntU128 num_vals:VIntU128
//              num_bits:u8 num_ranges:VInt (start_delta:VIntU128 len_delta:VIntU128)*
//   start_delta = start - the previous range's end (the first range: start - 0),
//   len_delta = end - start; footer_len counts the footer's bytes, not its own four.
//
// Example, no value: no code byte; footer 00*8 80 80 80 01 81 80 80 (min, max and count 0,
// num_bits 1, one range [0, 0]); footer_len 0F 00 00 00.
//
// Opening checks the footer against the bytes before it: a footer length past the data,
// no range, ranges out of order or overlapping, codes beyond 32 bits, a code array longer
// than the bytes in front of the footer, or bounds outside the compact space are invalid
// data; afterwards no lookup can read outside the bytes.
//
// Thread safety: a compressor belongs to one writer; an opened decompressor or accessor is
// immutable and may be read from any number of threads.
#pragma once

#include <memory>
#include <optional>

#include "bitpacker/bit_packer.h"
#include "columnar/column_values/column_values.h"
#include "columnar/column_values/u128_based/compact_space.h"
#include "common/shared_bytes.h"
#include "common/write.h"

namespace sevrik::columnar {

class CompactSpaceCompressor {
 public:
  // Learns the compact space of the values: their distinct set and count. Fails when the
  // codes would not fit 32 bits.
  static IoResult<CompactSpaceCompressor> train_from(ValueIter<u128>& values);

  // Writes the codes of `values` (the same values as in training), the footer and its
  // length. Fails with the sink's error, or InvalidData "Could not convert value to
  // compact_space. This is a bug." for a value training did not see; what was written
  // stays written.
  IoResult<void> compress_into(ValueIter<u128>& values, Write& sink) const;

  const CompactSpace& compact_space() const { return compact_space_; }
  uint8_t num_bits() const { return num_bits_; }
  u128 min_value() const { return min_value_; }
  u128 max_value() const { return max_value_; }
  uint32_t num_vals() const { return num_vals_; }

 private:
  CompactSpaceCompressor(CompactSpace space, uint8_t num_bits, u128 min, u128 max, uint32_t num_vals)
      : compact_space_(std::move(space)), num_bits_(num_bits), min_value_(min), max_value_(max), num_vals_(num_vals) {}

  CompactSpace compact_space_;
  uint8_t num_bits_;
  u128 min_value_;
  u128 max_value_;
  uint32_t num_vals_;
};

class CompactSpaceDecompressor final : public ColumnValues<u128> {
 public:
  // `bytes` is the body after the column header. Fails as described at the top.
  static IoResult<CompactSpaceDecompressor> open(SharedBytes bytes);

  u128 get_val(uint32_t row) const override { return compact_space_.u128_from_compact(get_code(row)); }
  // Replaces `out` with the rows of [start, min(end, num_vals)) whose value lies in
  // [low, high], comparing codes only: a bound in a blank moves to the nearest code inside
  // the range, and a range lying within one blank selects nothing.
  void get_row_ids_for_value_range(u128 low, u128 high, uint32_t start, uint32_t end,
                                   std::vector<uint32_t>& out) const override;
  u128 min_value() const override { return min_value_; }
  u128 max_value() const override { return max_value_; }
  uint32_t num_vals() const override { return num_vals_; }

  // The stored code of `row`.
  uint32_t get_code(uint32_t row) const { return static_cast<uint32_t>(unpacker_.get(row, data_.as_span())); }
  // Replaces `out` with the rows of [start, min(end, num_vals)) whose code lies in
  // [low, high].
  void get_row_ids_for_code_range(uint32_t low, uint32_t high, uint32_t start, uint32_t end,
                                  std::vector<uint32_t>& out) const;
  const CompactSpace& compact_space() const { return compact_space_; }
  uint8_t num_bits() const { return static_cast<uint8_t>(unpacker_.num_bits()); }

 private:
  CompactSpaceDecompressor(SharedBytes data, CompactSpace space, BitUnpacker unpacker, u128 min, u128 max,
                           uint32_t num_vals)
      : data_(std::move(data)),
        compact_space_(std::move(space)),
        unpacker_(unpacker),
        min_value_(min),
        max_value_(max),
        num_vals_(num_vals) {}

  SharedBytes data_;  // the codes followed by the footer
  CompactSpace compact_space_;
  BitUnpacker unpacker_;
  u128 min_value_;
  u128 max_value_;
  uint32_t num_vals_;
};

// The codes of a compact-space column as u64 values: min and max are the codes of the
// smallest and the largest value.
class CompactSpaceU64Accessor final : public ColumnValues<uint64_t> {
 public:
  explicit CompactSpaceU64Accessor(CompactSpaceDecompressor decompressor);

  uint64_t get_val(uint32_t row) const override { return decompressor_.get_code(row); }
  // Codes [low, high]; 0 is no code, so a low bound of 0 counts as 1, and a high bound
  // above the largest code as the largest code. Replaces `out` like the decompressor.
  void get_row_ids_for_value_range(uint64_t low, uint64_t high, uint32_t start, uint32_t end,
                                   std::vector<uint32_t>& out) const override;
  uint64_t min_value() const override { return min_code_; }
  uint64_t max_value() const override { return max_code_; }
  uint32_t num_vals() const override { return decompressor_.num_vals(); }

  // The code of `value`, or for a value in a blank the index of the next range.
  std::expected<uint32_t, size_t> u128_to_compact(u128 value) const {
    return decompressor_.compact_space().u128_to_compact(value);
  }
  u128 compact_to_u128(uint32_t code) const { return decompressor_.compact_space().u128_from_compact(code); }
  const CompactSpaceDecompressor& decompressor() const { return decompressor_; }

 private:
  CompactSpaceDecompressor decompressor_;
  uint64_t min_code_;
  uint64_t max_code_;
};

}  // namespace sevrik::columnar
