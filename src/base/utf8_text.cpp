/*
 * Lower-cases UTF-8 text, in place for pure ASCII and otherwise through ICU by way of UTF-16; when
 * a conversion fails, the input comes back unchanged.
 */
#include "base/utf8_text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

namespace tovrin_zaza_lib::project_files_indexing {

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
  // This call only measures: with no buffer ICU reports an overflow error along with the length,
  // so err must be reset before the real conversion.
  u_strFromUTF8(nullptr, 0, &len16, text.data(), static_cast<int32_t>(text.size()), &err);
  std::vector<UChar> src(static_cast<size_t>(len16) + 1);
  err = U_ZERO_ERROR;
  u_strFromUTF8(src.data(), len16 + 1, nullptr, text.data(), static_cast<int32_t>(text.size()),
                &err);
  if (U_FAILURE(err)) return std::string(text);
  // Lower-casing can lengthen text: U+0130 becomes two units, i and a combining dot.
  std::vector<UChar> lower(static_cast<size_t>(len16) * 3 + 1);
  err = U_ZERO_ERROR;
  const int32_t lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()),
                                         src.data(), len16, "", &err);
  if (U_FAILURE(err)) return std::string(text);
  // One UTF-16 unit needs at most three UTF-8 bytes.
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
