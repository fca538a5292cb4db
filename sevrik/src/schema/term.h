// Term: the byte key under which one value of one field is indexed and looked up.
//
// Layout:
//   term     := field:u32be type_code:u8 value
//   value    := by type, all integers big-endian so byte order is value order:
//     Str    UTF-8 bytes               U64   u64
//     I64    u64 of (v XOR 2^63)       F64   bits XOR 2^63 when the sign is clear, ~bits when set
//     Bool   u64 0 or 1                Date  I64 of nanoseconds truncated to whole seconds
//     Facet  encoded facet             Bytes raw bytes
//     IpAddr 16 octets in network order
//     Json   path_segment (0x01 path_segment)* 0x00 leaf_type_code leaf_value
// Example: field 3, u64 1 -> 00 00 00 03 75 00 00 00 00 00 00 00 01
//
// ValueBytes is a view of a term from its type code on.
//
// Debug forms: "Term(field=0, type=U64, 7)"; a Str value is quoted, a Json value is
// "path=a.b, type=I64, -1", bytes are "[1, 2]". A malformed type code renders as
// "The term has an invalid type code".
//
// Thread safety: a plain value; one buffer is reused per indexing thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"
#include "common/ip_addr.h"
#include "common/monotonic_u64.h"
#include "schema/facet.h"
#include "schema/field_type.h"

namespace sevrik {

inline constexpr size_t kTermHeaderLen = 5;
inline constexpr uint8_t kJsonPathSegmentSep = 0x01;
inline constexpr uint8_t kJsonEndOfPath = 0x00;

class ValueBytes {
 public:
  // `bytes` starts at the type code.
  explicit ValueBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // The type of the code byte; none when it is not one of the ten codes (or absent).
  std::optional<Type> typ() const;
  // The value bytes after the type code.
  std::span<const uint8_t> value() const { return bytes_.empty() ? bytes_ : bytes_.subspan(1); }
  // The 8-byte value as u64 (big-endian); none when the length is not 8.
  std::optional<uint64_t> as_u64() const;
  // For a Json value, the type of its leaf; none otherwise, when there is no terminator or
  // nothing after it, or when the leaf code is invalid.
  std::optional<Type> json_path_type() const;
  std::span<const uint8_t> bytes() const { return bytes_; }

  std::string debug() const;

 private:
  std::span<const uint8_t> bytes_;
};

class Term {
 public:
  // An empty term: field 0, type code 0, room for `capacity` value bytes.
  static Term with_capacity(size_t capacity);
  static Term from_field_text(Field field, std::string_view text);
  static Term from_field_u64(Field field, uint64_t v);
  static Term from_field_i64(Field field, int64_t v);
  static Term from_field_f64(Field field, double v);
  static Term from_field_bool(Field field, bool v);
  // Truncated toward zero to whole seconds.
  static Term from_field_date(Field field, DateTime v);
  static Term from_facet(Field field, const Facet& facet);
  static Term from_field_bytes(Field field, std::span<const uint8_t> bytes);
  static Term from_field_ip_addr(Field field, const Ipv6Addr& addr);
  // A term of serialised bytes (at least the 5-byte header; none otherwise).
  static std::optional<Term> from_serialized(std::span<const uint8_t> bytes);

  // Cuts the term back to its header and writes the type code and field.
  void clear_with_field_and_type(Type typ, Field field);
  // Each cuts the term back to its header and appends the value; the type code is left
  // as it is (set it first).
  void set_u64(uint64_t v);
  void set_i64(int64_t v);
  void set_f64(double v);
  void set_bool(bool v);
  void set_date(DateTime v);  // not truncated
  void set_ip_addr(const Ipv6Addr& addr);
  void set_text(std::string_view text);
  void set_bytes(std::span<const uint8_t> bytes);
  // Appends bytes to the value (for building JSON paths).
  void append_bytes(std::span<const uint8_t> bytes);
  // Cuts the value back to its first `len` bytes (no-op when it is not longer).
  void truncate_value_bytes(size_t len) {
    if (kTermHeaderLen + len < bytes_.size()) bytes_.resize(kTermHeaderLen + len);
  }
  // The bytes after the header, writable in place.
  std::span<uint8_t> value_bytes_mut() { return std::span<uint8_t>(bytes_).subspan(kTermHeaderLen); }

  Field field() const;
  std::optional<Type> typ() const { return type_from_code(bytes_[4]); }
  ValueBytes value() const { return ValueBytes(std::span<const uint8_t>(bytes_).subspan(4)); }
  // The bytes after the header.
  std::span<const uint8_t> value_bytes() const { return std::span<const uint8_t>(bytes_).subspan(kTermHeaderLen); }
  // The whole term.
  std::span<const uint8_t> serialized() const { return bytes_; }
  size_t len() const { return bytes_.size(); }

  std::string debug() const;

  auto operator<=>(const Term&) const = default;

 private:
  Term() : bytes_(kTermHeaderLen, 0) {}
  Term(Field field, Type typ, size_t value_len);
  void append_u64(uint64_t v);

  std::vector<uint8_t> bytes_;
};

class Schema;

// An in-memory term key of the indexing table split for postings serialisation.
struct SplitTermKey {
  Field field;
  uint32_t json_path_ordinal = 0;          // 0 for fields that are not JSON objects
  std::span<const uint8_t> value_bytes;    // after the type code (JSON: after the path id)
  uint32_t recorder_addr = 0;              // passed through
};

// Splits `key` (field:u32be, then for JSON-object fields type_code path_id:u32be value,
// else type_code value). `path_id_to_ordinal` maps JSON path ids in order of first
// appearance to their rank in sorted path order. None when the key is too short, its field
// is not in `schema`, or its path id is outside the table.
std::optional<SplitTermKey> split_term_key(std::span<const uint8_t> key, uint32_t recorder_addr, const Schema& schema,
                                           std::span<const uint32_t> path_id_to_ordinal);

}  // namespace sevrik
