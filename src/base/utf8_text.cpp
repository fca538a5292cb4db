#include "base/utf8_text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tovrin_zaza_lib::project_files_indexing {

namespace {

// The length of the well-formed sequence at bytes[i], or 0 when ill-formed; `valid_prefix`
// receives how many bytes of an ill-formed sequence form a maximal subpart (at least 1).
size_t sequence_length(std::string_view bytes, size_t i, size_t& valid_prefix) {
  const auto at = [&](size_t k) -> int {
    return i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : -1;
  };
  const int b0 = at(0);
  valid_prefix = 1;
  if (b0 < 0x80) return 1;
  size_t width;
  int lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    width = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (size_t k = 1; k < width; ++k) {
    const int b = at(k);
    const int l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      valid_prefix = k;
      return 0;
    }
  }
  return width;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  size_t prefix;
  size_t i = 0;
  // Most paths are ASCII: test eight bytes at a time for a high bit.
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if ((word & 0x8080'8080'8080'8080ull) != 0) break;
  }
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t n = sequence_length(bytes, i, prefix);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t prefix;
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = sequence_length(bytes, i, prefix);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += prefix;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string utf8_to_lower(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  UErrorCode err = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8(nullptr, 0, &len16, text.data(), static_cast<int32_t>(text.size()), &err);
  std::vector<UChar> src(static_cast<size_t>(len16) + 1);
  err = U_ZERO_ERROR;
  u_strFromUTF8(src.data(), len16 + 1, nullptr, text.data(), static_cast<int32_t>(text.size()),
                &err);
  if (U_FAILURE(err)) return std::string(text);
  std::vector<UChar> lower(static_cast<size_t>(len16) * 3 + 1);
  err = U_ZERO_ERROR;
  const int32_t lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()),
                                         src.data(), len16, "", &err);
  if (U_FAILURE(err)) return std::string(text);
  std::string out(static_cast<size_t>(lower_len) * 3, '\0');
  int32_t out_len = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, lower.data(), lower_len,
              &err);
  if (U_FAILURE(err)) return std::string(text);
  out.resize(static_cast<size_t>(out_len));
  return out;
}

}  // namespace tovrin_zaza_lib::project_files_indexing
