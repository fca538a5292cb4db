// The set-up hook run once the window "main" exists: it makes sure the base directory of the
// search indexes, "docs_indices" under the application data directory, is there.
//
// Thread safety: call from one thread at a time (the shell calls it once, on the main thread).
#pragma once

#include "shell/app_handle.h"

#include <expected>
#include <string>

namespace tovrin_zaza_lib {

// The directory below the application data directory that holds one index per repository.
inline constexpr const char* kDocsIndicesDir = "docs_indices";

// Resolves "docs_indices" against AppData; when nothing exists there, creates it with its
// missing parents (mode 0777 less the umask) and writes the info record "Created base
// index directory: <path>", or on failure the error record "Failed to create base index
// directory <path>: <error>"; a file or directory already there is left alone, silently.
// Success in all those cases. Failure only when AppData cannot be resolved:
// "Failed to resolve base index directory path: <error>", which stops start-up.
std::expected<void, std::string> ensure_base_index_dir(const shell::AppHandle& app);

}  // namespace tovrin_zaza_lib
