// Ipv6Addr: an IPv6 address (IPv4 addresses are kept in their mapped form ::ffff:a.b.c.d).
//
// As a 128-bit integer the address is big-endian: octet 0 is the most significant byte, so
// integer order is address order. Text form per RFC 5952 ("::1", "2001:db8::ff00:42:8329",
// "::ffff:1.2.3.4").
//
// Thread safety: a plain value.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sevrik {

struct Ipv6Addr {
  std::array<uint8_t, 16> octets{};

  static Ipv6Addr from_u128(unsigned __int128 v);
  unsigned __int128 to_u128() const;
  // Parses an IPv6 text, or an IPv4 dotted quad (giving its mapped address); none otherwise.
  static std::optional<Ipv6Addr> parse(std::string_view text);
  std::string to_string() const;

  auto operator<=>(const Ipv6Addr&) const = default;
};

}  // namespace sevrik
