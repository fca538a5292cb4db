/*
 * Packs unsigned integers into a dense bit stream and reads them back by position, one at a time
 * or as a filter over a range of rows. The writer gathers bits in a 64-bit word, sends each full
 * word to the sink and leaves the rest to flush, which must end every array. Readers load up to
 * eight bytes at the byte holding a value's first bit, shift and mask, with zeros standing in past
 * the end. The range filter decodes into its output vector and then compacts that vector in place
 * to row ids.
 */
#include "bitpacker/bit_packer.h"

#include <cstring>
#include <algorithm>

#include "common/bytes.h"
#include "common/panic.h"

namespace sevrik {
namespace {

// The low-order bytes come first, so a short nbytes drops only the high end of the word; flush
// relies on this.
IoResult<void> write_word(uint64_t word, size_t nbytes, Write& sink) {
  uint8_t bytes[8];
  store_le(bytes, word, 8);
  return sink.write_all(std::span<const uint8_t>(bytes, nbytes));
}

// Shifting a 64-bit one by 64 is undefined, hence the separate case for full width.
uint64_t mask_of(uint32_t width) { return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1; }

}  // namespace

IoResult<void> BitPacker::write(uint64_t value, uint8_t width, Write& sink) {
  // Tested before any member changes, so a refused write leaves the current array as it was.
  if (array_bits_ + width > kMaxArrayBits) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput, "Bit-packed array exceeds 2^32 bits"));
  }
  array_bits_ += width;
  const uint32_t p = pending_count_;
  // The value straddles two words. With p = 60 and width 10, its low 4 bits complete this word and
  // the other 6 (60 + 10 - 64) start the next.
  if (p + width > 64) {
    pending_bits_ |= value << p;
    if (auto r = write_word(pending_bits_, 8, sink); !r) return r;
    // p > 0 here, since width <= 64.
    pending_bits_ = value >> (64 - p);
    pending_count_ = p + width - 64;
    return {};
  }
  if (width > 0) pending_bits_ |= value << p;
  pending_count_ = p + width;
  // A full word goes out at once, which keeps the count below 64 and the next shift by p defined.
  if (pending_count_ == 64) {
    if (auto r = write_word(pending_bits_, 8, sink); !r) return r;
    pending_bits_ = 0;
    pending_count_ = 0;
  }
  return {};
}

IoResult<void> BitPacker::flush(Write& sink) {
  // An array that ended on a word boundary has nothing pending, but its bit total must still be
  // cleared for the next one.
  if (pending_count_ == 0) {
    array_bits_ = 0;
    return {};
  }
  if (auto r = write_word(pending_bits_, (pending_count_ + 7) / 8, sink); !r) return r;
  pending_bits_ = 0;
  pending_count_ = 0;
  array_bits_ = 0;
  return {};
}

BitUnpacker::BitUnpacker(uint8_t width) : num_bits_(width), mask_(mask_of(width)) {
  // A 58-bit value at bit offset 7 would need 65 bits, more than one load holds. Width 64 is fine
  // because its values start on byte boundaries.
  if (!(width <= 7 * 8 || width == 64)) panic("assertion failed: num_bits <= 7 * 8 || num_bits == 64");
}

std::optional<BitUnpacker> BitUnpacker::create(uint8_t width) {
  if (!(width <= 7 * 8 || width == 64)) return std::nullopt;
  return BitUnpacker(width);
}

uint64_t BitUnpacker::get_slow_path(size_t byte, uint32_t shift, std::span<const uint8_t> data) const {
  // Returning early also keeps the subtraction below from wrapping.
  if (num_bits_ == 0 || byte >= data.size()) return 0;
  uint8_t buf[8] = {};
  std::memcpy(buf, data.data() + byte, data.size() - byte);
  uint64_t word;
  std::memcpy(&word, buf, 8);
  return (word >> shift) & mask_;
}

namespace {

// Decodes the 32 values of width `w` (at most 32) packed in the 4*w bytes at `in` into
// `out`; the same as 32 calls of `get`, one word load per value.
void unpack_block32(const uint8_t* in, uint32_t w, uint32_t* out) {
  if (w == 0) {
    std::memset(out, 0, 32 * sizeof(uint32_t));
    return;
  }
  const uint64_t mask = (uint64_t{1} << w) - 1;
  // Loads are cut at the block's end. At w = 3 the block is 12 bytes and value 31 starts at bit
  // 93, so only byte 11 is read.
  const size_t len = 4 * size_t{w};
  for (uint32_t i = 0; i < 32; ++i) {
    const uint32_t bit = i * w;
    const size_t byte = bit >> 3;
    uint64_t word = 0;
    // A value of at most 32 bits starting at offset 0..7 lies within 5 bytes.
    std::memcpy(&word, in + byte, std::min<size_t>(8, len - byte));
    out[i] = static_cast<uint32_t>((word >> (bit & 7)) & mask);
  }
}

}  // namespace

void BitUnpacker::get_ids_for_value_range(uint64_t low, uint64_t high, uint32_t start, uint32_t end,
                                          std::span<const uint8_t> data, std::vector<uint32_t>& out) const {
  // Wider values don't fit the 32-bit slots of `out` that the faster path decodes into.
  if (num_bits_ > 32) {
    out.clear();
    for (uint32_t row = start; row < end; ++row) {
      const uint64_t v = get(row, data);
      if (low <= v && v <= high) out.push_back(row);
    }
    return;
  }
  constexpr uint64_t kU32Max = 0xFFFF'FFFFu;
  if (low > kU32Max) {
    out.clear();
    return;
  }
  high = std::min(high, kU32Max);
  const uint32_t n = end > start ? end - start : 0;
  out.resize(n);
  if (n == 0) return;
  // ceil(end * w / 8) in 32 bits, as the bit addresses are.
  const uint32_t needed = static_cast<uint32_t>((static_cast<uint64_t>(end) * num_bits_ + 7) >> 3);
  if (needed > data.size()) panic("Requested index is out of bounds.");

  // The first multiple of 8 above start, where a value begins on a byte boundary at any width. For
  // rows 5 to 49, h is 8: rows 5..7 are read singly, 8..39 as one block, 40..49 singly.
  const uint32_t h = start - (start % 8) + 8;
  if (static_cast<uint64_t>(h) + 32 > end) {
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint32_t>(get(start + i, data));
  } else {
    uint32_t i = 0;
    for (uint32_t row = start; row < h; ++row) out[i++] = static_cast<uint32_t>(get(row, data));
    const uint32_t blocks = (end - h) / 32;
    const uint8_t* block = data.data() + (static_cast<size_t>(h) * num_bits_) / 8;
    for (uint32_t b = 0; b < blocks; ++b) {
      unpack_block32(block, num_bits_, out.data() + i);
      block += 4 * size_t{num_bits_};
      i += 32;
    }
    for (uint32_t row = h + blocks * 32; row < end; ++row) out[i++] = static_cast<uint32_t>(get(row, data));
  }
  uint32_t c = 0;
  // Each row id is stored unconditionally and kept only if c advances. Since c never passes i, no
  // undecoded value is overwritten. With start 100, values 5, 9, 6 and range 5..6, row 101 is
  // overwritten by 102, leaving 100, 102.
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t v = out[i];
    out[c] = start + i;
    if (low <= v && v <= high) ++c;
  }
  out.resize(c);
}

uint64_t read_bits_zero_padded(std::span<const uint8_t> data, uint64_t bit, uint32_t width) {
  if (width == 0) return 0;
  const uint64_t byte = bit >> 3;
  const uint32_t shift = static_cast<uint32_t>(bit & 7);
  uint64_t word = 0;
  // A position past the data leaves the word at zero. For bytes D1 00, bit 6 and width 3, the
  // short copy gives 0xD1, and shifting by 6 yields 3.
  if (byte < data.size()) {
    if (data.size() - byte >= 8) {
      std::memcpy(&word, data.data() + byte, 8);
    } else {
      uint8_t buf[8] = {};
      std::memcpy(buf, data.data() + byte, data.size() - byte);
      std::memcpy(&word, buf, 8);
    }
  }
  return (word >> shift) & mask_of(width);
}

}  // namespace sevrik
