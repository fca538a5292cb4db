// VInt: the engine's variable-length unsigned integer.
//
// Format: the value is cut into 7-bit groups, least significant first, one group per
// byte. Every byte except the LAST has its high bit clear; the last has it set.
//   0 -> 80        127 -> FF        128 -> 00 81        300 -> 2C 82
//   2^64-1 -> 7F 7F 7F 7F 7F 7F 7F 7F 7F 81 (ten bytes)
// A u64 takes 1 to 10 bytes, a u128 1 to 19.
//
// Decoding refuses inputs that cannot be a valid encoding: a u64 longer than 10 bytes, or a
// tenth byte carrying bits beyond the 64th, is InvalidData "Corrupted data. Invalid VInt"
// rather than a silently wrapped value.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/byte_reader.h"
#include "common/io_error.h"
#include "common/write.h"

namespace sevrik {

struct VInt {
  uint64_t value = 0;

  static constexpr size_t kMaxLen = 10;

  // Writes `v` into `buf` and returns the number of bytes used (1 to 10).
  static size_t serialize_into(uint64_t v, uint8_t (&buf)[kMaxLen]) {
    size_t n = 0;
    while (v >= 0x80) {
      buf[n++] = static_cast<uint8_t>(v & 0x7F);
      v >>= 7;
    }
    buf[n++] = static_cast<uint8_t>(v | 0x80);
    return n;
  }
  // Appends the encoding of `v` to `out`.
  static void serialize_into_vec(uint64_t v, std::vector<uint8_t>& out) {
    uint8_t buf[kMaxLen];
    const size_t n = serialize_into(v, buf);
    out.insert(out.end(), buf, buf + n);
  }
  // Reads one VInt. Fails with InvalidData "Reach end of buffer while reading VInt" when the
  // input ends before the last byte (the reader is then left at the end), or InvalidData
  // "Corrupted data. Invalid VInt" on an over-long encoding.
  static IoResult<uint64_t> deserialize(ByteReader& reader);
};

// Reads a VInt of at most 5 bytes as a u32 from the front of `data` and advances `data`
// past it (the fifth byte gives bits 28..31). Fails with InvalidData
// "Corrupted data. Invalid VInt 32" (leaving `data` unchanged) when no end byte occurs in
// the first 5 bytes or the input ends first.
IoResult<uint32_t> read_u32_vint(std::span<const uint8_t>& data);

// The same encoding for u128 values (1 to 19 bytes).
struct VIntU128 {
  unsigned __int128 value = 0;
  static constexpr size_t kMaxLen = 19;

  // Writes `v` into `buf` and returns the number of bytes used (1 to 19).
  static size_t serialize_into(unsigned __int128 v, uint8_t (&buf)[kMaxLen]) {
    size_t n = 0;
    while (v >= 0x80) {
      buf[n++] = static_cast<uint8_t>(v & 0x7F);
      v >>= 7;
    }
    buf[n++] = static_cast<uint8_t>(v | 0x80);
    return n;
  }
  // Writes the encoding of `v` to any writer.
  static IoResult<void> serialize(unsigned __int128 v, Write& writer);
  static IoResult<unsigned __int128> deserialize(ByteReader& reader);
};
// Appends the encoding of `v` to `out`.
void serialize_vint_u128(unsigned __int128 v, std::vector<uint8_t>& out);

// The I/O errors of VInt decoding.
IoError vint_end_of_buffer_error();  // "Reach end of buffer while reading VInt"

}  // namespace sevrik
