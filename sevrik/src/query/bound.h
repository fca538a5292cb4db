// Bound<T>: one side of a value range — Included (v), Excluded (v) or Unbounded — and the
// conversions the range and phrase-prefix queries make between bounds on terms, on their
// value bytes, on unsigned 64-bit values and on IPv6 addresses:
//
//   Bound<Term>  →  map_bound      →  BytesBound        the term's value bytes (without its
//                                                       4-byte field id and type code)
//   BytesBound   →  map_bound_u64  →  Bound<uint64_t>   the first 8 bytes, big-endian (bounds
//                                                       of u64, i64, f64, bool and date
//                                                       values hold 8; fewer stop the process)
//   BytesBound   →  map_bound_res  →  Bound<Ipv6Addr>   exactly 16 bytes, the address's
//                                                       big-endian value; any other length is
//                                                       InvalidArgument "Expected 16 bytes for
//                                                       an IP address, got {n}"
//
// Debug form (debug_bound): "Included(<value>)", "Excluded(<value>)" or "Unbounded".
//
// Thread safety: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/ip_addr.h"
#include "schema/term.h"

namespace sevrik {

enum class BoundKind : uint8_t { Included, Excluded, Unbounded };

template <class T>
class Bound {
 public:
  static Bound included(T v) { return Bound(BoundKind::Included, std::move(v)); }
  static Bound excluded(T v) { return Bound(BoundKind::Excluded, std::move(v)); }
  static Bound unbounded() { return Bound(BoundKind::Unbounded, std::nullopt); }

  BoundKind kind() const { return kind_; }
  bool is_unbounded() const { return kind_ == BoundKind::Unbounded; }
  // The value of an Included or Excluded bound; null when Unbounded.
  const T* get() const { return value_ ? &*value_ : nullptr; }

  // The same kind with `f` applied to the value (not called when Unbounded).
  template <class F>
  auto map(F&& f) const -> Bound<std::decay_t<decltype(f(std::declval<const T&>()))>> {
    using U = std::decay_t<decltype(f(std::declval<const T&>()))>;
    switch (kind_) {
      case BoundKind::Included: return Bound<U>::included(f(*value_));
      case BoundKind::Excluded: return Bound<U>::excluded(f(*value_));
      case BoundKind::Unbounded: break;
    }
    return Bound<U>::unbounded();
  }

  bool operator==(const Bound&) const = default;

 private:
  Bound(BoundKind kind, std::optional<T> value) : kind_(kind), value_(std::move(value)) {}

  BoundKind kind_;
  std::optional<T> value_;  // present unless Unbounded
};

using BytesBound = Bound<std::vector<uint8_t>>;

BytesBound map_bound(const Bound<Term>& bound);
Result<Bound<uint64_t>> map_bound_u64(const BytesBound& bound);
Result<Bound<Ipv6Addr>> map_bound_res(const BytesBound& bound);

// "Included(" + render(value) + ")", "Excluded(…)" or "Unbounded".
template <class T, class Render>
std::string debug_bound(const Bound<T>& bound, Render&& render) {
  switch (bound.kind()) {
    case BoundKind::Included: return "Included(" + render(*bound.get()) + ")";
    case BoundKind::Excluded: return "Excluded(" + render(*bound.get()) + ")";
    case BoundKind::Unbounded: break;
  }
  return "Unbounded";
}

}  // namespace sevrik
