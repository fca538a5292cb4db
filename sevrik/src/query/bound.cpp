/*
 * Converts range bounds from terms to value bytes, and from those to integers or IPv6 addresses,
 * checking lengths before decoding and keeping the bound's kind.
 */
#include "query/bound.h"

#include <string>

namespace sevrik {

BytesBound map_bound(const Bound<Term>& bound) {
  return bound.map([](const Term& term) {
    const auto bytes = term.value_bytes();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  });
}

Result<Bound<uint64_t>> map_bound_u64(const BytesBound& bound) {
  // An Unbounded bound has null bytes and passes; bytes past the eighth are accepted but ignored.
  if (const auto* bytes = bound.get(); bytes != nullptr && bytes->size() < 8) {
    return fail(SevrikError::invalid_argument("Expected 8 bytes for a numerical bound, got " +
                                              std::to_string(bytes->size())));
  }
  return bound.map([](const std::vector<uint8_t>& bytes) {
    uint64_t v = 0;
    // Big-endian: six zero bytes followed by 1 and 2 give 1 × 256 + 2 = 258.
    for (size_t i = 0; i < 8; ++i) v = (v << 8) | bytes[i];
    return v;
  });
}

Result<Bound<Ipv6Addr>> map_bound_res(const BytesBound& bound) {
  // The copy below writes one octet per byte, so only exactly 16 may reach it.
  if (const auto* bytes = bound.get(); bytes != nullptr && bytes->size() != 16) {
    return fail(SevrikError::invalid_argument("Expected 16 bytes for an IP address, got " +
                                              std::to_string(bytes->size())));
  }
  return bound.map([](const std::vector<uint8_t>& bytes) {
    Ipv6Addr addr;
    std::copy(bytes.begin(), bytes.end(), addr.octets.begin());
    return addr;
  });
}

}  // namespace sevrik
