// SegmentId: the identity of one segment, a random version-4 UUID.
//
// Text forms of 5c1f0e2a-9b3d-4c8e-a1f2-0123456789ab:
//   meta.json   "5c1f0e2a-9b3d-4c8e-a1f2-0123456789ab"   (hyphenated, lower case)
//   file names  "5c1f0e2a9b3d4c8ea1f20123456789ab"       (uuid_string: 32 digits)
//   short form  "5c1f0e2a"                               (first 8 digits)
//   display     Seg("5c1f0e2a")
// Identifiers compare by their 16 bytes.
//
// Thread safety: a plain value.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace sevrik {

class SegmentId {
 public:
  SegmentId() = default;
  explicit SegmentId(std::array<uint8_t, 16> bytes) : bytes_(bytes) {}

  // A new random version-4 identifier.
  static SegmentId generate_random();
  // Parses a UUID text: hyphenated, 32 digits, braced "{...}" or "urn:uuid:..." (digits in
  // either case). Fails with "UUID parsing failed: <reason>".
  static std::expected<SegmentId, std::string> from_uuid_string(std::string_view text);

  const std::array<uint8_t, 16>& bytes() const { return bytes_; }
  std::string uuid_string() const;
  std::string hyphenated() const;
  std::string short_uuid_string() const { return uuid_string().substr(0, 8); }
  std::string to_string() const { return "Seg(\"" + short_uuid_string() + "\")"; }

  auto operator<=>(const SegmentId&) const = default;

 private:
  std::array<uint8_t, 16> bytes_{};
};

}  // namespace sevrik
