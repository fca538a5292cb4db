// Bound: one side of a key range (Included, Excluded or Unbounded). Keys compare by
// unsigned byte value, a proper prefix first.
//
// Thread safety: a plain value.
#pragma once

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sevrik::fst {

inline int compare_keys(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

inline std::span<const uint8_t> as_key(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct Bound {
  enum class Kind : uint8_t { Included, Excluded, Unbounded };
  Kind kind = Kind::Unbounded;
  std::vector<uint8_t> key;

  static Bound included(std::span<const uint8_t> k) { return {Kind::Included, {k.begin(), k.end()}}; }
  static Bound excluded(std::span<const uint8_t> k) { return {Kind::Excluded, {k.begin(), k.end()}}; }
  static Bound unbounded() { return {}; }

  bool is_unbounded() const { return kind == Kind::Unbounded; }
  // As an upper bound: whether `k` lies above it.
  bool exceeded_by(std::span<const uint8_t> k) const {
    switch (kind) {
      case Kind::Included: return compare_keys(k, key) > 0;
      case Kind::Excluded: return compare_keys(k, key) >= 0;
      case Kind::Unbounded: return false;
    }
    return false;
  }
  // As a lower bound: whether `k` lies below it.
  bool subceeded_by(std::span<const uint8_t> k) const {
    switch (kind) {
      case Kind::Included: return compare_keys(k, key) < 0;
      case Kind::Excluded: return compare_keys(k, key) <= 0;
      case Kind::Unbounded: return false;
    }
    return false;
  }
};

}  // namespace sevrik::fst
