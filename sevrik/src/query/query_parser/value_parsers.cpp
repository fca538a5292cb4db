/*
 * Reads numbers, booleans and base64 bytes out of query texts and gives back either the value or a
 * failure naming the cause. The whole text must fit: a space or anything trailing makes a reader
 * fail. The integer readers test for overflow before each step, the float reader checks the
 * grammar before the library converts, and the base64 reader settles alphabet, length and padding
 * before it decodes. The debug methods turn the failures into the fixed spellings that query
 * errors embed.
 */
#include "query/query_parser/value_parsers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace sevrik {
namespace {

using IntKind = IntegerParseError::Kind;

std::unexpected<IntegerParseError> int_error(IntKind kind) { return std::unexpected(IntegerParseError{kind}); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds only the ASCII capitals of `a`, so `b` must already be lower case: "INF" matches "inf",
// but not the other way round. Unlike tolower, the result does not depend on the locale.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// The value of each base64 symbol; -1 for bytes outside the alphabet.
constexpr std::array<int8_t, 256> kBase64Values = [] {
  std::array<int8_t, 256> t{};
  // The fill must come first: 0 is a real value, that of 'A', so a zeroed entry would pass for a
  // symbol.
  t.fill(-1);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  return t;
}();

}  // namespace

std::string IntegerParseError::debug() const {
  const char* name = "Empty";
  switch (kind) {
    case Kind::Empty: break;
    case Kind::InvalidDigit: name = "InvalidDigit"; break;
    case Kind::TooLarge: name = "TooLarge"; break;
    case Kind::TooSmall: name = "TooSmall"; break;
  }
  return std::string("IntegerParseError { kind: ") + name + " }";
}

std::string FloatParseError::debug() const {
  return std::string("FloatParseError { kind: ") + (kind == Kind::Empty ? "Empty" : "Invalid") + " }";
}

std::string Base64DecodeError::debug() const {
  switch (kind) {
    case Kind::InvalidByte: return "InvalidByte(" + std::to_string(offset) + ", " + std::to_string(byte) + ")";
    case Kind::InvalidLength: return "InvalidLength";
    case Kind::InvalidLastSymbol:
      return "InvalidLastSymbol(" + std::to_string(offset) + ", " + std::to_string(byte) + ")";
    case Kind::InvalidPadding: return "InvalidPadding";
  }
  return {};
}

std::expected<uint64_t, IntegerParseError> parse_u64(std::string_view text) {
  if (text.empty()) return int_error(IntKind::Empty);
  if (text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return int_error(IntKind::InvalidDigit);
  uint64_t v = 0;
  for (char c : text) {
    if (!is_digit(c)) return int_error(IntKind::InvalidDigit);
    // Tests whether v * 10 + digit would exceed the maximum without computing it, as unsigned
    // arithmetic would wrap silently. With v = 1844674407370955161, the digit 5 gives the limit
    // 1844674407370955161 and passes, reaching 2^64 - 1; the digit 6 gives 1844674407370955160 and
    // is TooLarge.
    if (v > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(c - '0')) / 10) {
      return int_error(IntKind::TooLarge);
    }
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

std::expected<int64_t, IntegerParseError> parse_i64(std::string_view text) {
  if (text.empty()) return int_error(IntKind::Empty);
  const bool negative = text[0] == '-';
  if (text[0] == '+' || text[0] == '-') text.remove_prefix(1);
  if (text.empty()) return int_error(IntKind::InvalidDigit);
  int64_t v = 0;
  for (char c : text) {
    if (!is_digit(c)) return int_error(IntKind::InvalidDigit);
    const int64_t digit = c - '0';
    if (negative) {
      // Negative numbers are built downwards because 2^63, the magnitude of the minimum, does not
      // fit in int64_t. Division truncates towards zero: with v = -922337203685477580, the digit 8
      // gives the limit -922337203685477580 and passes, while 9 gives -922337203685477579 and is
      // TooSmall.
      if (v < (std::numeric_limits<int64_t>::min() + digit) / 10) return int_error(IntKind::TooSmall);
      v = v * 10 - digit;
    } else {
      if (v > (std::numeric_limits<int64_t>::max() - digit) / 10) return int_error(IntKind::TooLarge);
      v = v * 10 + digit;
    }
  }
  return v;
}

std::expected<double, FloatParseError> parse_f64(std::string_view text) {
  using Kind = FloatParseError::Kind;
  if (text.empty()) return std::unexpected(FloatParseError{Kind::Empty});
  std::string_view body = text;
  bool negative = false;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // Digits, an optional point and exponent only: from_chars alone would also take
  // "infinity" spellings, hexadecimal forms and the like.
  bool digits = false;
  size_t i = 0;
  while (i < body.size() && is_digit(body[i])) ++i, digits = true;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, digits = true;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "e5" do not.
  if (!digits) return std::unexpected(FloatParseError{Kind::Invalid});
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    const size_t exponent_start = i;
    while (i < body.size() && is_digit(body[i])) ++i;
    // Refuses "1e" and "1e+", where from_chars would stop after the 1.
    if (i == exponent_start) return std::unexpected(FloatParseError{Kind::Invalid});
  }
  if (i != body.size()) return std::unexpected(FloatParseError{Kind::Invalid});

  double v = 0.0;
  // The sign was stripped because from_chars takes no leading '+'. Multiplying by it at the end
  // also keeps negative zero: "-0" gives -0.0.
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too large rounds to infinity, too small to zero, as the nearest double would.
    const std::string copy(body);
    // from_chars leaves v untouched in this case, and strtod needs a terminated string, which a
    // view does not promise. "1e400" ends up as infinity.
    v = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::unexpected(FloatParseError{Kind::Invalid});
  }
  return sign * v;
}

std::expected<bool, BoolParseError> parse_bool(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::unexpected(BoolParseError{});
}

std::expected<std::vector<uint8_t>, Base64DecodeError> decode_base64(std::string_view text) {
  using Kind = Base64DecodeError::Kind;
  // Only the closing run of '=' counts as padding; one further in, as in "ab=c", is reported below
  // as InvalidByte(2, 61).
  size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view symbols = text.substr(0, text.size() - padding);
  for (size_t i = 0; i < symbols.size(); ++i) {
    const auto b = static_cast<uint8_t>(symbols[i]);
    if (kBase64Values[b] < 0) return std::unexpected(Base64DecodeError{Kind::InvalidByte, i, b});
  }
  const size_t rest = symbols.size() % 4;
  // A single symbol past the groups of four carries six bits, too few for a byte.
  if (rest == 1) return std::unexpected(Base64DecodeError{Kind::InvalidLength});
  // Two symbols left over need two '=', three need one, none need none: "Zg==" passes and "Zg="
  // does not.
  if (padding != (4 - rest) % 4) return std::unexpected(Base64DecodeError{Kind::InvalidPadding});

  std::vector<uint8_t> out;
  out.reserve(symbols.size() / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : symbols) {
    // acc holds the bits not yet written, fewer than eight between steps. For "Zg==", 25 and 32
    // combine to 1632 in 12 bits; the upper eight give the byte 102 and the lower four are 0.
    // "Zh==" leaves 1 there instead and fails as InvalidLastSymbol(1, 104).
    acc = (acc << 6) | static_cast<uint32_t>(kBase64Values[static_cast<uint8_t>(c)]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // The bits left over past the last whole byte must be zero in canonical form.
  if (acc != 0) {
    const size_t last = symbols.size() - 1;
    return std::unexpected(Base64DecodeError{Kind::InvalidLastSymbol, last, static_cast<uint8_t>(symbols[last])});
  }
  return out;
}

}  // namespace sevrik
