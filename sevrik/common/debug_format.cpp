/*
 * Renders texts, paths, optional texts and floating-point numbers in one structural form. Paths
 * and optional texts go through debug_quote, so a change of escaping there reaches them too.
 */
#include "common/debug_format.h"

#include <charconv>
#include <cstdio>

namespace sevrik {
namespace {

template <typename F>
std::string shortest_float(F value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, end);
  // A point, an exponent or an "n" shows that the text is not a bare integer; otherwise 1 becomes
  // "1.0".
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // "inf"/"nan" contain 'n'
  return s;
}

}  // namespace

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters;
    // unsigned, they pass through and UTF-8 text stays intact.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string debug_path(const std::filesystem::path& path) { return debug_quote(path.native()); }

std::string debug_optional_text(const std::optional<std::string>& text) {
  if (!text) return "None";
  return "Some(" + debug_quote(*text) + ")";
}

std::string debug_float(double value) { return shortest_float(value); }
std::string debug_float(float value) { return shortest_float(value); }

}  // namespace sevrik
