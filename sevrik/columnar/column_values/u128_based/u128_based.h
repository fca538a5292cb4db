// u128 column values (the IP address columns): the column header, the writer and the
// openers. The only codec is the compact space (compact_space_codec.h).
//
//   u128 column values := num_vals:VInt codec:u8 body
//   codec              := 1 (compact space); body: see compact_space_codec.h
// A reader skips num_vals and takes the footer's count. Example, no value:
//   80 01 | 00 00 00 00 00 00 00 00 80 80 80 01 81 80 80 | 0F 00 00 00   (21 bytes)
//
// MonotonicallyMappableToU128<T> is the order-preserving map of a value type to u128: an
// IP address (held as IPv6) reads its 16 octets as a big-endian integer, so ::1 is 1 and
// the address whose first octet is 0x80 and all others 0 is 2^127.
//
// Thread safety: writing belongs to one thread; opened columns are immutable and shared.
#pragma once

#include <memory>

#include "columnar/column_values/monotonic_mapping.h"
#include "columnar/column_values/u128_based/compact_space_codec.h"
#include "common/ip_addr.h"

namespace sevrik::columnar {

inline constexpr uint8_t kU128CompactSpaceCode = 1;

template <typename T>
struct MonotonicallyMappableToU128;

template <>
struct MonotonicallyMappableToU128<u128> {
  static constexpr u128 to_u128(u128 v) { return v; }
  static constexpr u128 from_u128(u128 v) { return v; }
};
template <>
struct MonotonicallyMappableToU128<Ipv6Addr> {
  static u128 to_u128(const Ipv6Addr& v) { return v.to_u128(); }
  static Ipv6Addr from_u128(u128 v) { return Ipv6Addr::from_u128(v); }
};

// The mapping of stored u128 values to T, for MonotonicMappingColumn.
template <typename T>
struct U128ToValue : ExactBounds<U128ToValue<T>> {
  using Input = u128;
  using Output = T;
  static Output to_output(u128 v) { return MonotonicallyMappableToU128<T>::from_u128(v); }
  static u128 to_input(const Output& v) { return MonotonicallyMappableToU128<T>::to_u128(v); }
};

// Writes the u128 column values of `values` (walked twice, the same values both times).
// Fails with the sink's error, the training error when the codes cannot fit 32 bits, or
// the compressor's error for a value the first pass did not yield.
IoResult<void> serialize_u128_values(const Iterable<u128>& values, Write& sink);

template <typename T>
IoResult<void> serialize_column_values_u128(const Iterable<T>& values, Write& sink) {
  if constexpr (std::is_same_v<T, u128>) {
    return serialize_u128_values(values, sink);
  } else {
    struct Mapped final : Iterable<u128> {
      explicit Mapped(const Iterable<T>& inner) : inner(inner) {}
      BoxedValueIter<u128> boxed_iter() const override { return std::make_unique<Iter>(inner.boxed_iter()); }
      struct Iter final : ValueIter<u128> {
        explicit Iter(BoxedValueIter<T> inner) : inner(std::move(inner)) {}
        std::optional<u128> next() override {
          auto v = inner->next();
          if (!v) return std::nullopt;
          return MonotonicallyMappableToU128<T>::to_u128(*v);
        }
        BoxedValueIter<T> inner;
      };
      const Iterable<T>& inner;
    };
    return serialize_u128_values(Mapped(values), sink);
  }
}

// Reads the header and opens the body. Fails with the VInt error for a cut count,
// UnexpectedEof "failed to fill whole buffer" without a codec byte, InvalidData
// "Unknown code `{code}.`" for a codec other than 1, and the decompressor's errors.
IoResult<CompactSpaceDecompressor> open_u128_decompressor(SharedBytes bytes);

// The column of T values (through U128ToValue).
template <typename T>
IoResult<std::shared_ptr<const ColumnValues<T>>> open_u128_mapped(SharedBytes bytes) {
  auto decompressor = open_u128_decompressor(std::move(bytes));
  if (!decompressor) return std::unexpected(decompressor.error());
  return std::shared_ptr<const ColumnValues<T>>(
      std::make_shared<MonotonicMappingColumn<CompactSpaceDecompressor, U128ToValue<T>>>(std::move(*decompressor)));
}

// The codes of the column as u64 values.
IoResult<std::shared_ptr<const ColumnValues<uint64_t>>> open_u128_as_compact_u64(SharedBytes bytes);

}  // namespace sevrik::columnar
