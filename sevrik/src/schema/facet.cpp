/*
 * Converts facets between escaped text and the encoded form, one byte at a time, so UTF-8
 * sequences pass through unchanged.
 */
#include "schema/facet.h"

namespace sevrik {

std::expected<Facet, FacetTextError> Facet::from_text(std::string_view text) {
  if (text.empty() || text.front() != '/') return std::unexpected(FacetTextError{std::string(text)});
  std::string encoded;
  encoded.reserve(text.size());
  bool escaped = false;
  for (char c : text.substr(1)) {
    // Tested before the separator case so that an escaped character is taken literally: in /a\/b
    // the second slash stays inside the segment.
    if (escaped) {
      encoded.push_back(c);
      escaped = false;
    } else if (c == '/') {
      encoded.push_back(kSeparator);
    } else if (c == '\\') {
      escaped = true;
    } else {
      encoded.push_back(c);
    }
  }
  return Facet(std::move(encoded));
}

Facet Facet::from_path(const std::vector<std::string>& segments) {
  std::string encoded;
  for (size_t i = 0; i < segments.size(); ++i) {
    // No separator precedes the first segment, so an empty list gives the root, and "a/b", "c"
    // give "a/b\0c" without escaping.
    if (i) encoded.push_back(kSeparator);
    encoded += segments[i];
  }
  return Facet(std::move(encoded));
}

std::string Facet::to_string() const {
  std::string out;
  out.reserve(encoded_.size() + 8);
  out.push_back('/');
  for (char c : encoded_) {
    if (c == kSeparator) {
      out.push_back('/');
    } else if (c == '/' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace sevrik
