// Unicode character classes and case mapping used by the tokenizers (backed by ICU).
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace sevrik {

// ASCII letters and digits; above U+007F, characters with the Alphabetic property or in a
// numeric category (Nd, Nl, No).
bool is_alphanumeric_non_ascii(char32_t cp);

// Decodes the (non-ASCII) character at `text[pos]`, sets `next` to the position after it
// and returns whether it is alphanumeric. Kept out of line so that the ASCII loops of the
// tokenizers stay small.
bool non_ascii_is_alphanumeric(std::string_view text, size_t pos, size_t& next);

// Appends the full lower-case mapping of `cp` (one or more characters) to `out`.
void append_lowercase(char32_t cp, std::string& out);

}  // namespace sevrik
