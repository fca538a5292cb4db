// Where a documentation repository's checkout and index live, the check that makes a
// repository id safe to use as a path component, the schema of every repository index, and
// opening an index.
//
// Layout under the application data directory:
//
//   docs_indices/<repository id>   the repository's index (the engine's on-disk format)
//   docs_repos/<repository id>     the repository's checkout (a plain Git working tree)
//
// The index schema is part of the on-disk contract: three text fields, in this order,
//
//   0 title    tokenizer "default", record "position", field norms, stored
//   1 path     tokenizer "raw",     record "basic",    field norms, stored
//   2 content  tokenizer "default", record "position", field norms, stored
//
// none fast, none coerced. The engine refuses to open an index whose stored schema differs
// in any field, option or order.
//
// Thread safety: every function may be called from any thread; several Index handles may be
// open on one directory at once (the engine's lock files coordinate them).
#pragma once

#include "search_idx/errors.h"
#include "shell/app_handle.h"

#include "index/index.h"
#include "schema/schema.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovrin_zaza_lib::search_idx {

// The base directories below the application data directory.
inline constexpr std::string_view kIndexBaseDirName = "docs_indices";
inline constexpr std::string_view kRepoBaseDirName = "docs_repos";

// The names of the schema's fields.
inline constexpr std::string_view kTitleField = "title";
inline constexpr std::string_view kPathField = "path";
inline constexpr std::string_view kContentField = "content";

// True when `repo_id` is one plain path component: not empty, not "." or "..", and without
// "/" or "\".
bool is_plain_path_component(std::string_view repo_id);

// Nothing for a plain component; IndexingError::InvalidPath carrying the id otherwise.
std::expected<void, IndexingError> check_repo_id(std::string_view repo_id);

// <application data directory>/docs_indices/<repo_id>, or IndexingError::ShellApi when the
// application data directory cannot be resolved. Touches nothing on disk. The id must have
// passed check_repo_id.
std::expected<std::filesystem::path, IndexingError> get_index_dir_path(const shell::AppHandle& app,
                                                                       std::string_view repo_id);

// <application data directory>/docs_repos/<repo_id>, or the path service's own error text.
// Touches nothing on disk. The id must have passed check_repo_id.
std::expected<std::filesystem::path, std::string> get_repo_root_path(const shell::AppHandle& app,
                                                                     std::string_view repo_id);

// The three-field schema above.
sevrik::Schema docs_schema();

// Opens the index in `index_dir`, first creating the directory with its missing parents
// (mode 0777 less the umask) and, when it holds no index yet, a new empty one with the docs
// schema. Failures: IndexingError::Io (the directory cannot be created),
// IndexingError::DirectoryOpen (the engine cannot open it), IndexingError::Sevrik (another
// schema, a damaged meta.json, any other engine failure; existing files are left as they are).
// It then checks that a reader following commits can be built on the index, and only warns
// when one cannot.
std::expected<sevrik::Index, IndexingError> open_or_create_index(const std::filesystem::path& index_dir);

// What a search opens: the same as open_or_create_index, but the directory itself is never
// created, so a search racing a deletion cannot bring a deleted index back. An existing empty
// directory still becomes an empty index. A directory that is gone gives
// IndexingError::DirectoryOpen. No reader check: the search builds its own reader next.
std::expected<sevrik::Index, IndexingError> open_existing_index(const std::filesystem::path& index_dir);

}  // namespace tovrin_zaza_lib::search_idx
