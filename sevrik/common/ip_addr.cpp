/*
 * Converts IPv6 addresses between 16 octets, a 128-bit integer and text, with octets[0] always the
 * most significant byte.
 */
#include "common/ip_addr.h"

#include <arpa/inet.h>

namespace sevrik {

Ipv6Addr Ipv6Addr::from_u128(unsigned __int128 v) {
  Ipv6Addr a;
  // Fills from the last octet backwards, taking the low byte each time; the value 1 sets only
  // octets[15].
  for (int i = 15; i >= 0; --i) {
    a.octets[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    v >>= 8;
  }
  return a;
}

unsigned __int128 Ipv6Addr::to_u128() const {
  unsigned __int128 v = 0;
  for (uint8_t o : octets) v = (v << 8) | o;
  return v;
}

std::optional<Ipv6Addr> Ipv6Addr::parse(std::string_view text) {
  if (text.size() > 64) return std::nullopt;
  const std::string s(text);
  Ipv6Addr a;
  if (inet_pton(AF_INET6, s.c_str(), a.octets.data()) == 1) return a;
  uint8_t v4[4];
  if (inet_pton(AF_INET, s.c_str(), v4) == 1) {
    a.octets = {};
    a.octets[10] = 0xFF;
    a.octets[11] = 0xFF;
    for (int i = 0; i < 4; ++i) a.octets[static_cast<size_t>(12 + i)] = v4[i];
    return a;
  }
  return std::nullopt;
}

std::string Ipv6Addr::to_string() const {
  char buf[INET6_ADDRSTRLEN];
  if (inet_ntop(AF_INET6, octets.data(), buf, sizeof buf) == nullptr) return "::";
  return buf;
}

}  // namespace sevrik
