// Facet: a hierarchical path such as /category/books, kept in its encoded form: the
// segments joined by the byte 0x00, no leading separator, no escapes. The root is the
// empty encoding.
//
// Text form: each segment preceded by '/'; inside a segment '/' is written "\/" and '\'
// is written "\\", so any facet's text reads back to the same facet.
//   /a/b -> "a\0b"        /a\/b -> "a/b"        / -> ""        /a/ -> "a\0"
//
// Thread safety: a plain value.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace sevrik {

// "Failed to parse the facet string: '<text>'".
struct FacetTextError {
  std::string text;
  std::string to_string() const { return "Failed to parse the facet string: '" + text + "'"; }
};

class Facet {
 public:
  static constexpr char kSeparator = '\0';

  // The root facet.
  Facet() = default;
  static Facet root() { return Facet(); }
  // Parses the text form; fails when the text is empty or does not start with '/'.
  static std::expected<Facet, FacetTextError> from_text(std::string_view text);
  // The facet of an encoded form (segments joined by 0x00).
  static Facet from_encoded(std::string encoded) { return Facet(std::move(encoded)); }
  // The facet of segments taken literally.
  static Facet from_path(const std::vector<std::string>& segments);

  const std::string& encoded() const { return encoded_; }
  bool is_root() const { return encoded_.empty(); }

  std::string to_string() const;  // text form
  std::string debug() const { return "Facet(" + to_string() + ")"; }

  auto operator<=>(const Facet&) const = default;

 private:
  explicit Facet(std::string encoded) : encoded_(std::move(encoded)) {}
  std::string encoded_;
};

}  // namespace sevrik
