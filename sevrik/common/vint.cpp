/*
 * Decodes the 7-bit groups into integers and holds the out-of-line encoders, which fill a stack
 * buffer through serialize_into and then pass on only the bytes used. The u64 and u128 decoders
 * share one template that works on a reader, while the u32 decoder works directly on a span.
 */
#include "common/vint.h"

namespace sevrik {

IoError vint_end_of_buffer_error() {
  return IoError(IoErrorKind::InvalidData, "Reach end of buffer while reading VInt");
}

namespace {

IoError overlong_vint_error() { return IoError(IoErrorKind::InvalidData, "Corrupted data. Invalid VInt"); }

// Decodes an integer of `Bits` bits. The last permitted byte may only carry the bits that
// remain below `Bits`.
template <typename U, unsigned Bits>
IoResult<U> decode(ByteReader& reader) {
  // Rounds Bits / 7 up: 64 bits give 10 bytes and 128 give 19. The last byte then has room for 64
  // - 63 = 1 bit, or 128 - 126 = 2 bits.
  constexpr unsigned kMaxBytes = (Bits + 6) / 7;
  constexpr unsigned kLastBits = Bits - 7 * (kMaxBytes - 1);
  U result = 0;
  for (unsigned i = 0; i < kMaxBytes; ++i) {
    auto byte = reader.read_u8();
    if (!byte) return std::unexpected(vint_end_of_buffer_error());
    const uint8_t payload = *byte & 0x7F;
    // Must come before the shift, which would drop the excess bits unnoticed: a tenth u64 byte
    // with payload 2 would land on bit 64.
    if (i == kMaxBytes - 1 && (payload >> kLastBits) != 0) return std::unexpected(overlong_vint_error());
    result |= static_cast<U>(payload) << (7 * i);
    if (*byte & 0x80) return result;
  }
  return std::unexpected(overlong_vint_error());
}

}  // namespace

IoResult<uint64_t> VInt::deserialize(ByteReader& reader) { return decode<uint64_t, 64>(reader); }

IoResult<unsigned __int128> VIntU128::deserialize(ByteReader& reader) {
  return decode<unsigned __int128, 128>(reader);
}

IoResult<uint32_t> read_u32_vint(std::span<const uint8_t>& data) {
  uint32_t result = 0;
  for (size_t i = 0; i < 5 && i < data.size(); ++i) {
    const uint8_t b = data[i];
    result |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
    if (b & 0x80) {
      // The span moves only once the end byte is found, so a failed read can be reported or
      // retried from the same position.
      data = data.subspan(i + 1);
      return result;
    }
  }
  return std::unexpected(IoError(IoErrorKind::InvalidData, "Corrupted data. Invalid VInt 32"));
}

void serialize_vint_u128(unsigned __int128 v, std::vector<uint8_t>& out) {
  uint8_t buf[VIntU128::kMaxLen];
  const size_t n = VIntU128::serialize_into(v, buf);
  out.insert(out.end(), buf, buf + n);
}

IoResult<void> VIntU128::serialize(unsigned __int128 v, Write& writer) {
  uint8_t buf[kMaxLen];
  const size_t n = serialize_into(v, buf);
  return writer.write_all(std::span<const uint8_t>(buf, n));
}

}  // namespace sevrik
