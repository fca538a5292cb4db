// The index step of a clone-and-index run: checks the checkout root and the start directory,
// opens (or creates) the repository's index and rebuilds it from the Markdown files on the
// runtime's blocking pool (search_idx/index_build.h). Records carry the target
// "tovrin_zaza_lib::search_idx".
//
// Thread safety: blocks until the build is done; call it from a command task. The caller
// holds the repository's lock (docs_repos/repo_lock.h), so no other build of the same index
// runs meanwhile.
#pragma once

#include "search_idx/errors.h"
#include "shell/app_handle.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace tovrin_zaza_lib::search_idx {

// Rebuilds the index of `repo_id` from the checkout `checkout_path`, below `dir` when it is
// given and not empty (relative to the checkout root; an absolute `dir`, or one whose ".."
// parts climb out, counts as missing). The number of indexed documents, or:
//   IndexingError::RepoPathNotFound   the checkout root is not a directory
//   IndexingError::StartDirNotFound   "{root}/{dir}" is not a directory inside the checkout
//   IndexingError::TaskJoin           the blocking build was lost
//   the errors of get_index_dir_path, open_or_create_index and perform_indexing_internal.
std::expected<std::uint64_t, IndexingError> index_repository(const shell::AppHandle& app, const std::string& repo_id,
                                                             const std::string& checkout_path,
                                                             const std::optional<std::string>& dir);

}  // namespace tovrin_zaza_lib::search_idx
