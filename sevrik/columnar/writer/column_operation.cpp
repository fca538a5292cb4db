/*
 * Encodes the steps of a column as a header byte and a payload, and decodes them back. Encoders of
 * variable-length payloads write the payload first and the header last, once the length is known.
 * Decoding goes through take_raw, which checks kind and length and moves the cursor, then through
 * the decode_value of the requested V. The bytes do not tell which V they hold (41 01 is both true
 * and U64(0)), so a list must be read with the type it was written with.
 */
#include "columnar/writer/column_operation.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "common/bytes.h"
#include "common/panic.h"

namespace sevrik::columnar {

namespace {

// Kind and length use separate bits, so they can be combined with a plain OR; six length bits
// limit a payload to 63 bytes.
constexpr uint8_t kNewRowKind = 0x00;
constexpr uint8_t kValueKind = 0x40;
constexpr uint8_t kKindMask = 0xC0;
constexpr uint8_t kLenMask = 0x3F;

// The minimal little-endian form of `v` at `out`; returns its length.
size_t put_minimal(uint64_t v, uint8_t* out) {
  // Rounds the bit length up to whole bytes: 300 has 55 leading zeros, so (9 + 7) / 8 = 2; zero
  // has 64, so (0 + 7) / 8 = 0.
  const size_t n = (64 - static_cast<size_t>(std::countl_zero(v)) + 7) / 8;
  store_le(out, v, n);
  return n;
}

uint64_t read_minimal(std::span<const uint8_t> bytes) {
  if (bytes.size() > 8) panic("columnar writer: an operation payload holds more than 8 bytes of integer");
  // No bytes stand for zero, the counterpart of put_minimal's zero length.
  return bytes.empty() ? 0 : get_le(bytes.data(), bytes.size());
}

// Keeps small negative numbers short: 0, -1, 1, -2 become 0, 1, 2, 3. The right shift gives all
// ones for a negative v, which flips the doubled value; doubling as unsigned avoids signed
// overflow.
uint64_t zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
// The right-hand term is 0 for an even x and all ones for an odd one, so 3 becomes 1 with every
// bit flipped, which is -2.
int64_t unzigzag(uint64_t x) { return static_cast<int64_t>((x >> 1) ^ (~(x & 1) + 1)); }

// Header and payload of the operation at the front of `cursor`.
struct Raw {
  bool is_value;
  // Borrows the bytes under the cursor, so it is valid only as long as they are.
  std::span<const uint8_t> payload;
};
std::optional<Raw> take_raw(std::span<const uint8_t>& cursor) {
  if (cursor.empty()) return std::nullopt;
  const uint8_t header = cursor[0];
  const uint8_t kind = header & kKindMask;
  if (kind != kNewRowKind && kind != kValueKind) panic("Invalid op metadata byte");
  const size_t len = header & kLenMask;
  // Must come before subspan, whose behaviour is undefined for a range past the end.
  if (cursor.size() < 1 + len) panic("columnar writer: an operation payload is cut short");
  Raw raw{kind == kValueKind, cursor.subspan(1, len)};
  cursor = cursor.subspan(1 + len);
  return raw;
}

template <typename V>
V decode_value(std::span<const uint8_t> payload);

template <>
NumericalValue decode_value<NumericalValue>(std::span<const uint8_t> payload) {
  if (payload.empty()) panic("columnar writer: a numerical value without its type byte");
  const uint64_t x = read_minimal(payload.subspan(1));
  switch (payload[0]) {
    case 0: return NumericalValue::i64(unzigzag(x));
    case 1: return NumericalValue::u64(x);
    case 2: return NumericalValue::f64(std::bit_cast<double>(x));
    default: panic("columnar writer: unknown numerical type byte in an operation");
  }
}
template <>
bool decode_value<bool>(std::span<const uint8_t> payload) {
  if (payload.empty()) panic("columnar writer: a bool value without its byte");
  return payload[0] == 1;
}
template <>
Ipv6Addr decode_value<Ipv6Addr>(std::span<const uint8_t> payload) {
  if (payload.size() < 16) panic("columnar writer: an address value of fewer than 16 bytes");
  Ipv6Addr a;
  std::memcpy(a.octets.data(), payload.data(), 16);
  return a;
}
template <>
uint32_t decode_value<uint32_t>(std::span<const uint8_t> payload) {
  // The cast below would silently drop the upper half of a longer integer.
  if (payload.size() > 4) panic("columnar writer: a term id of more than 4 bytes");
  return static_cast<uint32_t>(read_minimal(payload));
}

}  // namespace

std::string_view numerical_type_name(NumericalType t) {
  switch (t) {
    case NumericalType::I64: return "I64";
    case NumericalType::U64: return "U64";
    case NumericalType::F64: return "F64";
  }
  return "?";
}

std::string NumericalValue::debug() const {
  std::string out(numerical_type_name(numerical_type()));
  out += '(';
  switch (value.index()) {
    case 0: out += std::to_string(std::get<0>(value)); break;
    case 1: out += std::to_string(std::get<1>(value)); break;
    default: {
      const double d = std::get<2>(value);
      if (std::isnan(d)) {
        out += "NaN";
      } else if (std::isinf(d)) {
        out += d > 0 ? "inf" : "-inf";
      } else {
        char buf[400];  // the fixed form of any finite double fits
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
        std::string text(buf, end);
        // Whole numbers come out of to_chars without a point, so 3.0 gives "3" and is completed to
        // "3.0", which keeps it recognisable as a double.
        if (text.find('.') == std::string::npos) text += ".0";
        out += text;
      }
    }
  }
  out += ')';
  return out;
}

size_t encode_new_row(uint32_t row, uint8_t* out) {
  const size_t n = put_minimal(row, out + 1);
  out[0] = static_cast<uint8_t>(kNewRowKind | n);
  return 1 + n;
}

size_t encode_value(const NumericalValue& v, uint8_t* out) {
  out[1] = static_cast<uint8_t>(v.numerical_type());
  size_t n = 0;
  switch (v.value.index()) {
    case 0: n = put_minimal(zigzag(std::get<0>(v.value)), out + 2); break;
    case 1: n = put_minimal(std::get<1>(v.value), out + 2); break;
    default:
      // A double's sign and exponent fill the top bytes, where the minimal form looks for zeros,
      // so all 8 bytes are stored.
      store_le(out + 2, std::bit_cast<uint64_t>(std::get<2>(v.value)), 8);
      n = 8;
  }
  // The length also counts the type byte: U64(300) has n = 2, so the header is 43, the payload 01
  // 2C 01, and the returned total 4.
  out[0] = static_cast<uint8_t>(kValueKind | (1 + n));
  return 2 + n;
}

size_t encode_value(bool v, uint8_t* out) {
  out[0] = kValueKind | 1;
  out[1] = v ? 1 : 0;
  return 2;
}

size_t encode_value(const Ipv6Addr& v, uint8_t* out) {
  out[0] = kValueKind | 16;
  std::memcpy(out + 1, v.octets.data(), 16);
  return 17;
}

size_t encode_value(uint32_t term_id, uint8_t* out) {
  const size_t n = put_minimal(term_id, out + 1);
  out[0] = static_cast<uint8_t>(kValueKind | n);
  return 1 + n;
}

template <typename V>
std::optional<ColumnOperation<V>> deserialize_operation(std::span<const uint8_t>& cursor) {
  const auto raw = take_raw(cursor);
  if (!raw) return std::nullopt;
  // New-row steps decode the same way for every V; only value payloads depend on it.
  if (!raw->is_value) {
    if (raw->payload.size() > 4) panic("columnar writer: a row id of more than 4 bytes");
    return ColumnOperation<V>::new_row(static_cast<uint32_t>(read_minimal(raw->payload)));
  }
  return ColumnOperation<V>::of(decode_value<V>(raw->payload));
}

// The template body is visible only here, so a further value type needs an instantiation in this
// list as well as its own decode_value.
template std::optional<ColumnOperation<NumericalValue>> deserialize_operation(std::span<const uint8_t>&);
template std::optional<ColumnOperation<bool>> deserialize_operation(std::span<const uint8_t>&);
template std::optional<ColumnOperation<Ipv6Addr>> deserialize_operation(std::span<const uint8_t>&);
template std::optional<ColumnOperation<uint32_t>> deserialize_operation(std::span<const uint8_t>&);

}  // namespace sevrik::columnar
