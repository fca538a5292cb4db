// Bit packing: a run of unsigned integers that share one bit width, stored as a dense bit
// stream and read back by position.
//
// Format (no header, no length, no padding): value i occupies bits i*w .. i*w + w - 1 of
// the stream, least significant bit first; stream bit k is bit (k mod 8) of byte k / 8.
// An array of n values takes exactly ceil(n*w / 8) bytes. Example: 1, 2, 3 at width 3 are
// the two bytes D1 00.
//
// Widths are 0 to 56 and 64 (`compute_num_bits` never yields 57 to 63), so a value that
// starts at bit offset 0..7 of a byte always lies within one unaligned 64-bit load.
//
// Bit addresses are computed in 32 bits, so one array holds at most 2^32 bits (512 MiB);
// the packer refuses a write that would go past that instead of producing an array whose
// later rows could not be addressed.
//
// Thread safety: a BitPacker belongs to one writer; a BitUnpacker is an immutable value
// whose reads may run on any number of threads over the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/bit_util.h"
#include "common/write.h"

namespace sevrik {

// Streaming writer. Full 64-bit words go to the sink as soon as they fill.
class BitPacker {
 public:
  BitPacker() = default;

  // The most bits one packed array may hold (its bit addresses are 32-bit).
  static constexpr uint64_t kMaxArrayBits = uint64_t{1} << 32;

  // Appends `value` (which must be below 2^width; it is not masked) in `width` bits.
  // Returns the sink's I/O error unchanged, or InvalidInput "Bit-packed array exceeds 2^32
  // bits" (nothing written) when the array would grow past kMaxArrayBits.
  IoResult<void> write(uint64_t value, uint8_t width, Write& sink);
  // Writes the pending bits (ceil(pending / 8) bytes, no padding) and resets the packer,
  // which then starts a new array. A failed flush keeps the pending bits.
  IoResult<void> flush(Write& sink);

 private:
  uint64_t pending_bits_ = 0;
  uint32_t pending_count_ = 0;  // 0..63 between calls
  uint64_t array_bits_ = 0;     // bits written to the current array, pending ones included
};

// Reader of one packed array of a fixed width.
class BitUnpacker {
 public:
  // `width` must be 0..56 or 64 (see `create` for stored widths).
  explicit BitUnpacker(uint8_t width);
  // The unpacker of a width read from stored bytes; none for widths 57..63 and above 64.
  static std::optional<BitUnpacker> create(uint8_t width);

  uint32_t num_bits() const { return num_bits_; }

  // The value at `row`. The row must lie within the array (its first byte at most
  // data.size()); values that begin in the last 7 bytes are read as over zero padding.
  uint64_t get(uint32_t row, std::span<const uint8_t> data) const {
    const uint32_t addr = row * num_bits_;
    const size_t byte = addr >> 3;
    const uint32_t shift = addr & 7;
    if (byte + 8 <= data.size()) {
      uint64_t word;
      __builtin_memcpy(&word, data.data() + byte, 8);
      return (word >> shift) & mask_;
    }
    return get_slow_path(byte, shift, data);
  }
  // The tail case of `get`; a byte offset beyond the data reads as 0.
  uint64_t get_slow_path(size_t byte, uint32_t shift, std::span<const uint8_t> data) const;

  // Replaces the contents of `out` with the rows of [start, end) whose value lies in
  // [low, high] (both inclusive), in increasing order. The window must lie within the
  // array: at widths up to 32 a window ending past the data stops the process with
  // "Requested index is out of bounds."; above 32 a row past the data reads as 0.
  void get_ids_for_value_range(uint64_t low, uint64_t high, uint32_t start, uint32_t end,
                               std::span<const uint8_t> data, std::vector<uint32_t>& out) const;

 private:
  uint32_t num_bits_;
  uint64_t mask_;
};

// The `width` bits at bit position `bit` of `data`, least significant first, with the bytes
// past the end of `data` read as zero. Requires width <= 56 or width == 64 with `bit` a
// multiple of 8. Used by formats that address packed fields by bit offset.
uint64_t read_bits_zero_padded(std::span<const uint8_t> data, uint64_t bit, uint32_t width);

}  // namespace sevrik
