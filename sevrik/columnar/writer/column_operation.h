// The recorded steps of one column in the columnar writer, and their compact encoding in
// the column's operation list (kept in the writer's memory arena, never in a file).
//
//   operation := header:u8 payload:L bytes
//   header    := kind (bits 7-6: 00 NewRow, 01 Value) | L (bits 5-0)
//   NewRow(r)             r in minimal little-endian form (0-4 bytes)
//   Value(I64(v))         00, then zigzag(v) in minimal little-endian form (0-8 bytes)
//   Value(U64(v))         01, then v in minimal little-endian form (0-8 bytes)
//   Value(F64(v))         02, then the 8 bytes of the IEEE-754 bits, little-endian
//   Value(bool)           01 for true, 00 for false
//   Value(IPv6 address)   the 16 octets, most significant first
//   Value(term id t)      t in minimal little-endian form (0-4 bytes)
// Minimal little-endian form: the ceil(bit length / 8) low bytes, least significant first;
// zero takes no byte. Examples: NewRow(0) = 00; NewRow(300) = 02 2C 01;
// Value(I64(-1)) = 42 00 01; Value(U64(0)) = 41 01; Value(true) = 41 01; term id 0 = 40.
//
// Decoding trusts the bytes: they were written by this encoder in the same process, so a
// malformed list is a defect of the writer and stops the process.
//
// Thread safety: pure functions over caller-owned buffers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "columnar/column_type.h"
#include "common/ip_addr.h"

namespace sevrik::columnar {

// A number given to a numerical column; the alternative index is its NumericalType.
struct NumericalValue {
  std::variant<int64_t, uint64_t, double> value;

  static NumericalValue i64(int64_t v) { return {std::variant<int64_t, uint64_t, double>(std::in_place_index<0>, v)}; }
  static NumericalValue u64(uint64_t v) { return {std::variant<int64_t, uint64_t, double>(std::in_place_index<1>, v)}; }
  static NumericalValue f64(double v) { return {std::variant<int64_t, uint64_t, double>(std::in_place_index<2>, v)}; }

  NumericalType numerical_type() const { return static_cast<NumericalType>(value.index()); }
  // "I64(5)", "U64(3)", "F64(1.5)".
  std::string debug() const;
  bool operator==(const NumericalValue&) const = default;
};

// "I64", "U64", "F64".
std::string_view numerical_type_name(NumericalType t);

template <typename V>
struct ColumnOperation {
  struct NewRow {
    uint32_t row;
  };
  struct Value {
    V value;
  };
  std::variant<NewRow, Value> op;

  static ColumnOperation new_row(uint32_t row) { return {NewRow{row}}; }
  static ColumnOperation of(V value) { return {Value{value}}; }
  const NewRow* as_new_row() const { return std::get_if<NewRow>(&op); }
  const Value* as_value() const { return std::get_if<Value>(&op); }
};

// The largest encoded operation: a header and a 16-byte address.
inline constexpr size_t kMaxEncodedOperationLen = 17;

// Appends the encoding of `op` to `out`; returns its length.
size_t encode_new_row(uint32_t row, uint8_t* out);
size_t encode_value(const NumericalValue& v, uint8_t* out);
size_t encode_value(bool v, uint8_t* out);
size_t encode_value(const Ipv6Addr& v, uint8_t* out);
size_t encode_value(uint32_t term_id, uint8_t* out);

template <typename V>
size_t encode(const ColumnOperation<V>& op, uint8_t* out) {
  if (const auto* r = op.as_new_row()) return encode_new_row(r->row, out);
  return encode_value(op.as_value()->value, out);
}

// Decodes the operation at the front of `cursor` and advances it; none when it is empty.
template <typename V>
std::optional<ColumnOperation<V>> deserialize_operation(std::span<const uint8_t>& cursor);

// Decodes every operation of an encoded list in order.
template <typename V>
class ColumnOperationIter {
 public:
  explicit ColumnOperationIter(std::span<const uint8_t> bytes) : cursor_(bytes) {}
  std::optional<ColumnOperation<V>> next() { return deserialize_operation<V>(cursor_); }

 private:
  std::span<const uint8_t> cursor_;
};

}  // namespace sevrik::columnar
