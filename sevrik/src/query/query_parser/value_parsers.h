// The readers of typed values in query texts, with failures that say what went wrong.
//
//   parse_u64      an optional "+" then ASCII digits, at most 2^64 − 1
//   parse_i64      an optional "+" or "-" then ASCII digits, within the signed 64-bit range
//   parse_f64      a decimal floating-point number: an optional sign, digits with an optional
//                  point and exponent, or "inf", "infinity", "nan" (any case); out-of-range
//                  magnitudes round to infinity or zero
//   parse_bool     exactly "true" or "false"
//   decode_base64  standard base64 (RFC 4648, "+" and "/"), in canonical form: the closing
//                  "=" characters present and exactly as many as needed, no stray bits in
//                  the last symbol
//
// Failure debug forms (what the query parser's errors show):
//   IntegerParseError { kind: Empty | InvalidDigit | TooLarge | TooSmall }
//   FloatParseError { kind: Empty | Invalid }
//   BoolParseError
//   InvalidByte(<offset>, <byte>) | InvalidLength | InvalidLastSymbol(<offset>, <byte>) |
//   InvalidPadding                                         (base64; byte values in decimal)
// Integers are read left to right: the first digit that overflows gives TooLarge (or
// TooSmall) even when a bad character follows; a bad character before it gives
// InvalidDigit. A lone sign is InvalidDigit.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace sevrik {

struct IntegerParseError {
  enum class Kind : uint8_t { Empty, InvalidDigit, TooLarge, TooSmall };
  Kind kind;
  std::string debug() const;
  bool operator==(const IntegerParseError&) const = default;
};

struct FloatParseError {
  enum class Kind : uint8_t { Empty, Invalid };
  Kind kind;
  std::string debug() const;
  bool operator==(const FloatParseError&) const = default;
};

struct BoolParseError {
  std::string debug() const { return "BoolParseError"; }
  bool operator==(const BoolParseError&) const = default;
};

struct Base64DecodeError {
  enum class Kind : uint8_t { InvalidByte, InvalidLength, InvalidLastSymbol, InvalidPadding };
  Kind kind;
  size_t offset = 0;  // InvalidByte, InvalidLastSymbol
  uint8_t byte = 0;   // InvalidByte, InvalidLastSymbol
  std::string debug() const;
  bool operator==(const Base64DecodeError&) const = default;
};

std::expected<uint64_t, IntegerParseError> parse_u64(std::string_view text);
std::expected<int64_t, IntegerParseError> parse_i64(std::string_view text);
std::expected<double, FloatParseError> parse_f64(std::string_view text);
std::expected<bool, BoolParseError> parse_bool(std::string_view text);
std::expected<std::vector<uint8_t>, Base64DecodeError> decode_base64(std::string_view text);

}  // namespace sevrik
