/*
 * Narrows a view from both ends by one whole UTF-8 sequence at a time, stopping at the first that
 * is ill-formed or not white space. decode does no checking of its own, so both loops first prove
 * the length and the continuation bytes. The result points into the caller's text and lives no
 * longer than it.
 */
#include "search_idx/white_space.h"

#include <cstdint>

namespace tovrin_zaza_lib::search_idx {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point of the well-formed sequence of `length` bytes at `p`.
char32_t decode(const unsigned char* p, size_t length) {
  switch (length) {
    case 1: return p[0];
    case 2: return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3: return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default: return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  }
}

// Length of the sequence a lead byte announces (1 for a stray byte).
size_t sequence_length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t begin = 0, end = text.size();
  while (begin < end) {
    const size_t length = sequence_length(bytes[begin]);
    // A sequence cut off by the end of the text stops the trim before a byte past it is read.
    if (begin + length > end) break;
    bool whole = true;
    for (size_t i = 1; i < length; ++i) whole = whole && is_continuation(bytes[begin + i]);
    if (!whole || !is_white_space(decode(bytes + begin, length))) break;
    begin += length;
  }
  // Steps back over at most three continuation bytes to the lead byte. For E3 80 80 (U+3000)
  // length becomes 3, as E3 announces; for "a" followed by a stray 80 it becomes 2, "a" announces
  // 1, and the trim stops.
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && is_continuation(bytes[start]) && end - start < 4) --start;
    const size_t length = end - start;
    if (sequence_length(bytes[start]) != length) break;
    bool whole = true;
    for (size_t i = 1; i < length; ++i) whole = whole && is_continuation(bytes[start + i]);
    if (!whole || !is_white_space(decode(bytes + start, length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tovrin_zaza_lib::search_idx
