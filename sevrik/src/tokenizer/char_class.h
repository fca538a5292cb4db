// Unicode character classes and case mapping used by the tokenizers (backed by ICU).
//
// Thread safety: pure functions.
#pragma once

#include <string>

namespace sevrik {

// ASCII letters and digits; above U+007F, characters with the Alphabetic property or in a
// numeric category (Nd, Nl, No).
bool is_alphanumeric_non_ascii(char32_t cp);

// Appends the full lower-case mapping of `cp` (one or more characters) to `out`.
void append_lowercase(char32_t cp, std::string& out);

}  // namespace sevrik
