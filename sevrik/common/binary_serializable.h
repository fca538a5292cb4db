// BinarySerializable: the binary form of the engine's basic values.
//
//   u8          1 byte
//   bool        1 byte, 0 or 1 (anything else: InvalidData
//               "invalid bool value on deserialization, data corrupted")
//   u16, u32, u64  2 / 4 / 8 bytes little-endian
//   VInt        see vint.h; VIntU128 likewise
//   text        VInt byte length, then the UTF-8 bytes
//   bytes       VInt length, then the bytes
//   vector<T>   VInt element count, then each element
//
// Texts, byte strings and vectors need all their bytes ("failed to fill whole buffer",
// UnexpectedEof); a text fails with InvalidData "stream did not contain valid UTF-8" when its
// bytes are not UTF-8. A vector
// never reserves more elements than the remaining input could hold.
//
// To give a type a binary form, specialise BinarySerializable<T> with
//   static IoResult<void> serialize(const T&, Write&);
//   static IoResult<T> deserialize(ByteReader&);
// and use the free functions `serialize`, `deserialize<T>` and `num_bytes`.
//
// Thread safety: pure functions over the given reader or writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_reader.h"
#include "common/bytes.h"
#include "common/utf8.h"
#include "common/vint.h"
#include "common/write.h"

namespace sevrik {

template <typename T>
struct BinarySerializable;

template <typename T>
IoResult<void> serialize(const T& value, Write& writer) {
  return BinarySerializable<T>::serialize(value, writer);
}

template <typename T>
IoResult<T> deserialize(ByteReader& reader) {
  return BinarySerializable<T>::deserialize(reader);
}

// The serialised size of `value`, by serialising it into a scratch buffer.
template <typename T>
uint64_t num_bytes(const T& value) {
  VecWriter scratch;
  (void)serialize(value, scratch);
  return scratch.size();
}

template <>
struct BinarySerializable<uint8_t> {
  static IoResult<void> serialize(const uint8_t& v, Write& w) { return w.write_all(std::span<const uint8_t>(&v, 1)); }
  static IoResult<uint8_t> deserialize(ByteReader& r) { return r.read_u8(); }
};

template <>
struct BinarySerializable<bool> {
  static IoResult<void> serialize(const bool& v, Write& w) {
    const uint8_t b = v ? 1 : 0;
    return w.write_all(std::span<const uint8_t>(&b, 1));
  }
  static IoResult<bool> deserialize(ByteReader& r) {
    auto b = r.read_u8();
    if (!b) return std::unexpected(b.error());
    if (*b > 1) return std::unexpected(IoError(IoErrorKind::InvalidData, "invalid bool value on deserialization, data corrupted"));
    return *b == 1;
  }
};

template <>
struct BinarySerializable<uint16_t> {
  static IoResult<void> serialize(const uint16_t& v, Write& w) {
    uint8_t b[2];
    store_le(b, v, 2);
    return w.write_all(std::span<const uint8_t>(b, 2));
  }
  static IoResult<uint16_t> deserialize(ByteReader& r) { return r.read_u16_le(); }
};

template <>
struct BinarySerializable<uint32_t> {
  static IoResult<void> serialize(const uint32_t& v, Write& w) {
    uint8_t b[4];
    store_le(b, v, 4);
    return w.write_all(std::span<const uint8_t>(b, 4));
  }
  static IoResult<uint32_t> deserialize(ByteReader& r) { return r.read_u32_le(); }
};

template <>
struct BinarySerializable<uint64_t> {
  static IoResult<void> serialize(const uint64_t& v, Write& w) {
    uint8_t b[8];
    store_le(b, v, 8);
    return w.write_all(std::span<const uint8_t>(b, 8));
  }
  static IoResult<uint64_t> deserialize(ByteReader& r) { return r.read_u64_le(); }
};

template <>
struct BinarySerializable<VInt> {
  static IoResult<void> serialize(const VInt& v, Write& w) {
    uint8_t buf[VInt::kMaxLen];
    const size_t n = VInt::serialize_into(v.value, buf);
    return w.write_all(std::span<const uint8_t>(buf, n));
  }
  static IoResult<VInt> deserialize(ByteReader& r) {
    auto v = VInt::deserialize(r);
    if (!v) return std::unexpected(v.error());
    return VInt{*v};
  }
};

template <>
struct BinarySerializable<VIntU128> {
  static IoResult<void> serialize(const VIntU128& v, Write& w) { return VIntU128::serialize(v.value, w); }
  static IoResult<VIntU128> deserialize(ByteReader& r) {
    auto v = VIntU128::deserialize(r);
    if (!v) return std::unexpected(v.error());
    return VIntU128{*v};
  }
};

template <>
struct BinarySerializable<std::string> {
  static IoResult<void> serialize(const std::string& v, Write& w) {
    if (auto r = BinarySerializable<VInt>::serialize(VInt{v.size()}, w); !r) return r;
    return w.write_all(std::string_view(v));
  }
  static IoResult<std::string> deserialize(ByteReader& r) {
    auto len = VInt::deserialize(r);
    if (!len) return std::unexpected(len.error());
    // A text cut short by the end of the input is corrupt, like a short byte string.
    if (*len > r.remaining()) return std::unexpected(unexpected_eof_error());
    auto bytes = r.read_up_to(static_cast<size_t>(*len));
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!is_valid_utf8(text)) return std::unexpected(IoError(IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
    return text;
  }
};

template <typename T>
struct BinarySerializable<std::vector<T>> {
  static IoResult<void> serialize(const std::vector<T>& v, Write& w) {
    if (auto r = BinarySerializable<VInt>::serialize(VInt{v.size()}, w); !r) return r;
    for (const auto& item : v) {
      if (auto r = BinarySerializable<T>::serialize(item, w); !r) return r;
    }
    return {};
  }
  static IoResult<std::vector<T>> deserialize(ByteReader& r) {
    auto count = VInt::deserialize(r);
    if (!count) return std::unexpected(count.error());
    std::vector<T> out;
    if constexpr (std::is_same_v<T, uint8_t>) {
      if (*count > r.remaining()) return std::unexpected(unexpected_eof_error());
      auto bytes = r.read_exact(static_cast<size_t>(*count));
      if (!bytes) return std::unexpected(bytes.error());
      out.assign(bytes->begin(), bytes->end());
    } else {
      // Every element takes at least one byte.
      out.reserve(static_cast<size_t>(std::min<uint64_t>(*count, r.remaining())));
      for (uint64_t i = 0; i < *count; ++i) {
        auto item = BinarySerializable<T>::deserialize(r);
        if (!item) return std::unexpected(item.error());
        out.push_back(std::move(*item));
      }
    }
    return out;
  }
};

}  // namespace sevrik
