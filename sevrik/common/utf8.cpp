/*
 * Validates and decodes UTF-8 through one strict decoder. Validation stops at the first malformed
 * sequence, while decoding replaces it and goes on.
 */
#include "common/utf8.h"

#include <string>

namespace sevrik {

namespace {

// Length of the sequence at `pos` and its code point, or 0 when malformed.
size_t decode_at(std::string_view s, size_t pos, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len;
  // The smallest code point that needs this length, used below to reject overlong forms.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    // A continuation byte, or F8 and above, cannot start a sequence.
    return 0;
  }
  if (pos + len > s.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // C0 80 decodes to 0, below the two-byte minimum 0x80, and is refused. So are surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    // Fast path over ASCII, eight bytes at a time.
    while (pos + 8 <= n) {
      uint64_t word;
      __builtin_memcpy(&word, text.data() + pos, 8);
      // A set top bit marks a non-ASCII byte; the single steps below then walk up to it.
      if (word & 0x8080808080808080ULL) break;
      pos += 8;
    }
    if (pos >= n) break;
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t cp;
    const size_t len = decode_at(text, pos, cp);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

char32_t decode_utf8_slow(std::string_view text, size_t& pos) {
  char32_t cp;
  const size_t len = decode_at(text, pos, cp);
  if (len == 0) {
    // Skipping one byte guarantees progress: E2 82 41 gives U+FFFD twice, then "A".
    ++pos;
    return 0xFFFD;
  }
  pos += len;
  return cp;
}

}  // namespace sevrik
