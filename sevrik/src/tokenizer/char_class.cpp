#include "tokenizer/char_class.h"

#include <unicode/uchar.h>

#include <array>
#include <cstdint>
#include <memory>

#include "common/utf8.h"

namespace sevrik {

namespace {

bool icu_is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The Basic Multilingual Plane answered from tables built once on first use (about 1 ms);
// other planes ask ICU each time.
struct BmpTables {
  std::array<uint64_t, 65536 / 64> alnum{};
  std::array<uint16_t, 65536> lower{};  // 0 where the mapping leaves the plane (none do today)

  BmpTables() {
    for (UChar32 c = 0; c < 65536; ++c) {
      if (icu_is_alphanumeric(c)) alnum[static_cast<size_t>(c) / 64] |= uint64_t{1} << (c % 64);
      const UChar32 l = u_tolower(c);
      lower[static_cast<size_t>(c)] = l <= 0xFFFF ? static_cast<uint16_t>(l) : 0;
    }
  }
};

const BmpTables& bmp() {
  static const auto tables = std::make_unique<const BmpTables>();
  return *tables;
}

}  // namespace

bool is_alphanumeric_non_ascii(char32_t cp) {
  if (cp < 65536) return (bmp().alnum[cp / 64] >> (cp % 64)) & 1;
  return icu_is_alphanumeric(static_cast<UChar32>(cp));
}

bool non_ascii_is_alphanumeric(std::string_view text, size_t pos, size_t& next) {
  next = pos;
  return is_alphanumeric_non_ascii(decode_utf8(text, next));
}

void append_lowercase(char32_t cp, std::string& out) {
  // The only character whose full lower-case mapping differs from its simple one outside
  // any context is U+0130 (capital I with dot above) -> "i" + U+0307.
  if (cp == 0x130) {
    out += 'i';
    append_utf8(0x307, out);
    return;
  }
  if (cp < 65536) {
    const uint16_t l = bmp().lower[cp];
    if (l != 0 || cp == 0) {
      append_utf8(l, out);
      return;
    }
  }
  append_utf8(static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))), out);
}

}  // namespace sevrik
