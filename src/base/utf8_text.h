// UTF-8 checks and conversions for file names, which on Linux are arbitrary bytes.
//
// Thread safety: pure functions; safe from any thread.
#pragma once

#include "shell/utf8.h"

#include <string>
#include <string_view>

namespace tovrin_zaza_lib::project_files_indexing {

// The one validator of the shell and the back end (shell/utf8.h): is_valid_utf8(bytes) and
// utf8_lossy(bytes), which replaces each maximal ill-formed subpart by U+FFFD.
using shell::is_valid_utf8;
using shell::utf8_lossy;

// The Unicode lower-case form of valid UTF-8 text (full case mapping, language-neutral).
std::string utf8_to_lower(std::string_view text);

}  // namespace tovrin_zaza_lib::project_files_indexing
