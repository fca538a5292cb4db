#include "bitpacker/bit_packer.h"

#include <cstring>

#include "common/bytes.h"
#include "common/panic.h"

namespace sevrik {
namespace {

IoResult<void> write_word(uint64_t word, size_t nbytes, Write& sink) {
  uint8_t bytes[8];
  store_le(bytes, word, 8);
  return sink.write_all(std::span<const uint8_t>(bytes, nbytes));
}

uint64_t mask_of(uint32_t width) { return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1; }

}  // namespace

IoResult<void> BitPacker::write(uint64_t value, uint8_t width, Write& sink) {
  const uint32_t p = pending_count_;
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
  if (pending_count_ == 64) {
    if (auto r = write_word(pending_bits_, 8, sink); !r) return r;
    pending_bits_ = 0;
    pending_count_ = 0;
  }
  return {};
}

IoResult<void> BitPacker::flush(Write& sink) {
  if (pending_count_ == 0) return {};
  if (auto r = write_word(pending_bits_, (pending_count_ + 7) / 8, sink); !r) return r;
  pending_bits_ = 0;
  pending_count_ = 0;
  return {};
}

BitUnpacker::BitUnpacker(uint8_t width) : num_bits_(width), mask_(mask_of(width)) {
  if (!(width <= 7 * 8 || width == 64)) panic("assertion failed: num_bits <= 7 * 8 || num_bits == 64");
}

std::optional<BitUnpacker> BitUnpacker::create(uint8_t width) {
  if (!(width <= 7 * 8 || width == 64)) return std::nullopt;
  return BitUnpacker(width);
}

uint64_t BitUnpacker::get_slow_path(size_t byte, uint32_t shift, std::span<const uint8_t> data) const {
  if (num_bits_ == 0 || byte >= data.size()) return 0;
  uint8_t buf[8] = {};
  std::memcpy(buf, data.data() + byte, data.size() - byte);
  uint64_t word;
  std::memcpy(&word, buf, 8);
  return (word >> shift) & mask_;
}

uint64_t read_bits_zero_padded(std::span<const uint8_t> data, uint64_t bit, uint32_t width) {
  if (width == 0) return 0;
  const uint64_t byte = bit >> 3;
  const uint32_t shift = static_cast<uint32_t>(bit & 7);
  uint64_t word = 0;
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
