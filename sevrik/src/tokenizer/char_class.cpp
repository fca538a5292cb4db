#include "tokenizer/char_class.h"

#include <unicode/uchar.h>

#include "common/utf8.h"

namespace sevrik {

bool is_alphanumeric_non_ascii(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

void append_lowercase(char32_t cp, std::string& out) {
  // The only character whose full lower-case mapping differs from its simple one outside
  // any context is U+0130 (capital I with dot above) -> "i" + U+0307.
  if (cp == 0x130) {
    out += 'i';
    append_utf8(0x307, out);
    return;
  }
  append_utf8(static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))), out);
}

}  // namespace sevrik
