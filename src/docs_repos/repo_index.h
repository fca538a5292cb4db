// The search-index side of the repository commands: the repository id check, where a
// repository's index lives, the index build of a clone-and-index run (`index_repository`)
// and the index removal of a deletion (`delete_index`). Records carry the target
// "tovrin_zaza_lib::search_idx".
//
// The index store and the Markdown index build are a module of their own; until it is part
// of the build, `index_repository` does everything up to opening the index (checkout root,
// start directory, index directory) and then fails with kIndexBuildMissing, so a run ends
// "Error" with that text instead of claiming an index it did not build.
//
// Thread safety: every function may be called from any thread; `index_repository` and
// `delete_index` block (their file-system work runs on the runtime's blocking pool while the
// caller waits). Callers hold the repository's lock (docs_repos/repo_lock.h).
#pragma once

#include "shell/app_handle.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin_zaza_lib::docs_repos {

inline constexpr std::string_view kSearchIdxTarget = "tovrin_zaza_lib::search_idx";

// The directories below the application data directory: checkouts and indexes.
inline constexpr std::string_view kRepoBaseDirName = "docs_repos";
inline constexpr std::string_view kIndexBaseDirName = "docs_indices";

inline constexpr std::string_view kIndexBuildMissing = "Indexing Failed: the index build is not part of this build";

// Nothing when `repo_id` is one plain path component (not empty, ".", ".." and without "/"
// or "\"), else "Invalid Path: {repo_id}".
std::expected<void, std::string> check_repo_id(std::string_view repo_id);

// <application data directory>/docs_indices/<repo_id>; failure "Shell API Error: {e}" when
// the directory cannot be resolved. Touches nothing on disk. The id must have passed
// check_repo_id.
std::expected<std::filesystem::path, std::string> index_dir_path(const shell::AppHandle& app, std::string_view repo_id);

// Rebuilds the index of `repo_id` from the Markdown files of the checkout `checkout_path`,
// below `dir` when it is given and not empty (relative to the checkout; an absolute `dir` or
// one that climbs out with ".." counts as missing). The number of indexed documents, or the
// display text of the failure ("Repository path not found or not a directory: {path}",
// "Specified relative start directory not found: {root}/{dir}", the index's own texts).
std::expected<std::uint64_t, std::string> index_repository(const shell::AppHandle& app, const std::string& repo_id,
                                                           const std::string& checkout_path,
                                                           const std::optional<std::string>& dir);

// Removes the index directory of `repo_id` with everything below it; a directory that does
// not exist counts as removed. Failure: "Failed to determine index path for repo {id}: {e}",
// "Internal error during index deletion task: {e}" or "Failed to delete index directory for
// {id}: {e}".
std::expected<void, std::string> delete_index(const shell::AppHandle& app, const std::string& repo_id);

// The blocking body of a directory removal: when `path` names any entry (a link is not
// followed), an info record "{what}: {path}" under `target`, then the removal of the entry
// with everything below it. Nothing to remove is success without a record.
std::expected<void, std::error_code> remove_dir_tree(const std::filesystem::path& path, std::string_view target,
                                                     std::string_view what);

}  // namespace tovrin_zaza_lib::docs_repos
