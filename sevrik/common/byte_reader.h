// ByteReader: a cursor over a byte span, the input of every engine decoder.
//
// Reads never go beyond the span: a read that needs more bytes than remain fails with
// UnexpectedEof "failed to fill whole buffer" and leaves the cursor where it was.
//
// Thread safety: one thread at a time; the viewed bytes must outlive the reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "common/io_error.h"

namespace sevrik {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
  explicit ByteReader(std::string_view data)
      : data_(reinterpret_cast<const uint8_t*>(data.data()), data.size()) {}

  size_t remaining() const { return data_.size() - pos_; }
  bool empty() const { return pos_ == data_.size(); }
  size_t position() const { return pos_; }
  // The bytes not yet read.
  std::span<const uint8_t> rest() const { return data_.subspan(pos_); }

  IoResult<uint8_t> read_u8() {
    if (pos_ >= data_.size()) return std::unexpected(unexpected_eof_error());
    return data_[pos_++];
  }
  // Little-endian fixed-width integers.
  IoResult<uint16_t> read_u16_le() { return read_le<uint16_t>(); }
  IoResult<uint32_t> read_u32_le() { return read_le<uint32_t>(); }
  IoResult<uint64_t> read_u64_le() { return read_le<uint64_t>(); }
  // Exactly `n` bytes.
  IoResult<std::span<const uint8_t>> read_exact(size_t n) {
    if (n > remaining()) return std::unexpected(unexpected_eof_error());
    auto out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  // At most `n` bytes (fewer when the input ends first).
  std::span<const uint8_t> read_up_to(size_t n) {
    if (n > remaining()) n = remaining();
    auto out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  void skip_to_end() { pos_ = data_.size(); }

 private:
  template <typename T>
  IoResult<T> read_le() {
    if (sizeof(T) > remaining()) return std::unexpected(unexpected_eof_error());
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(data_[pos_ + i]) << (8 * i);
    pos_ += sizeof(T);
    return v;
  }

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

}  // namespace sevrik
