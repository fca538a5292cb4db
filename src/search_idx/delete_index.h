// Removing a repository's index directory `docs_indices/<id>`, the second step of a
// repository's deletion (docs_repos/delete_repo.h), and the blocking removal body both of its
// steps use. Records carry the target "tovrin_zaza_lib::search_idx".
//
// Thread safety: delete_index blocks while the removal runs on the runtime's blocking pool;
// remove_dir_tree is the blocking body itself. The caller holds the repository's lock.
#pragma once

#include "shell/app_handle.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tovrin_zaza_lib::search_idx {

// Removes the index directory of `repo_id` (an id that passed check_repo_id) with everything
// below it; a directory that does not exist counts as removed. Failure: "Failed to determine
// index path for repo {id}: {e}", "Internal error during index deletion task: {e}" or
// "Failed to delete index directory for {id}: {e}".
std::expected<void, std::string> delete_index(const shell::AppHandle& app, const std::string& repo_id);

// When `path` names any entry (a link is not followed: a link is removed itself), an info
// record "{what}: {path}" under `target`, then the removal of the entry with everything below
// it; the file system's error when that fails. Nothing at `path` is success without a record.
std::expected<void, std::error_code> remove_dir_tree(const std::filesystem::path& path, std::string_view target,
                                                     std::string_view what);

}  // namespace tovrin_zaza_lib::search_idx
