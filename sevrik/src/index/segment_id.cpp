/*
 * Makes, parses and prints 16-byte segment identifiers. Generation fills the bytes from the kernel
 * and then stamps the version and variant bits; parsing strips any wrapper and dashes down to 32
 * digits before decoding them in pairs. Both text forms are lower case, and the hyphenated one is
 * cut from the plain one.
 */
#include "index/segment_id.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace sevrik {

namespace {
constexpr char kHex[] = "0123456789abcdef";

// Returns -1 for a non-digit, which the parser tests before combining two values.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

SegmentId SegmentId::generate_random() {
  std::array<uint8_t, 16> b{};
  size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop asks
  // again for just the remainder.
  while (filled < b.size()) {
    ssize_t n = ::getrandom(b.data() + filled, b.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // No kernel randomness: fall back to the library's source.
      std::random_device rd;
      // Continues at filled, keeping the bytes the kernel already gave.
      for (; filled < b.size(); ++filled) b[filled] = static_cast<uint8_t>(rd());
      break;
    }
    filled += static_cast<size_t>(n);
  }
  // The low half stays random: 0xAB becomes 0x4B.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  // Only the top two bits are set to 10: 0xFF becomes 0xBF.
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return SegmentId(b);
}

std::expected<SegmentId, std::string> SegmentId::from_uuid_string(std::string_view text) {
  auto fail = [](std::string reason) { return std::unexpected("UUID parsing failed: " + reason); };
  std::string_view s = text;
  if (s.starts_with("urn:uuid:")) {
    s.remove_prefix(9);
  } else if (s.size() == 38 && s.front() == '{' && s.back() == '}') {
    // 38 characters are the 36 of the hyphenated form plus two braces; braces around 32 bare
    // digits fail the length check below.
    s = s.substr(1, 36);
  }
  std::string digits;
  if (s.size() == 36) {
    for (size_t i = 0; i < s.size(); ++i) {
      const bool dash_position = i == 8 || i == 13 || i == 18 || i == 23;
      // Fails both for a missing dash and for a misplaced one, so exactly 36 - 4 = 32 characters
      // reach digits.
      if (dash_position != (s[i] == '-')) {
        return fail("invalid group layout in " + std::string(text));
      }
      if (!dash_position) digits.push_back(s[i]);
    }
  } else if (s.size() == 32) {
    digits = s;
  } else {
    return fail("invalid length: expected 32 or 36 characters, found " + std::to_string(s.size()));
  }
  std::array<uint8_t, 16> b{};
  for (size_t i = 0; i < 16; ++i) {
    const int hi = hex_value(digits[2 * i]);
    const int lo = hex_value(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      return fail("invalid character: expected [0-9a-fA-F-], found `" + std::string(1, hi < 0 ? digits[2 * i] : digits[2 * i + 1]) + "`");
    }
    // The first digit is the high half: "5c" gives 5 << 4 | 12, which is 0x5C.
    b[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return SegmentId(b);
}

std::string SegmentId::uuid_string() const {
  std::string out;
  out.reserve(32);
  for (uint8_t byte : bytes_) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
  return out;
}

std::string SegmentId::hyphenated() const {
  const std::string s = uuid_string();
  return s.substr(0, 8) + "-" + s.substr(8, 4) + "-" + s.substr(12, 4) + "-" + s.substr(16, 4) + "-" + s.substr(20);
}

}  // namespace sevrik
