// UTF-8 checks and conversions for file names, which on Linux are arbitrary bytes.
//
// Thread safety: pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tovrin_zaza_lib::project_files_indexing {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
// ill-formed subpart (the Unicode standard's recommended practice).
std::string utf8_lossy(std::string_view bytes);

// The Unicode lower-case form of valid UTF-8 text (full case mapping, language-neutral).
std::string utf8_to_lower(std::string_view text);

}  // namespace tovrin_zaza_lib::project_files_indexing
