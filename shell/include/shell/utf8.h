// UTF-8 checks for byte strings that come from outside (file names, database text), shared
// by the shell and the back end.
//
// Thread safety: pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
// ill-formed subpart (the Unicode standard's recommended practice).
std::string utf8_lossy(std::string_view bytes);

}  // namespace shell
