/*
 * Deletes a repository's index directory and reports the outcome as log records and one error
 * text. delete_index resolves the path, hands the removal to the runtime's blocking pool and waits
 * for it there. The work itself is done by remove_dir_tree, which returns a bare error code, so
 * the wording of the message is left to its caller.
 */
#include "search_idx/delete_index.h"

#include "base/logger.h"
#include "search_idx/index_store.h"
#include "shell/runtime.h"

#include <sys/stat.h>

#include <exception>

namespace tovrin_zaza_lib::search_idx {

std::expected<void, std::error_code> remove_dir_tree(const std::filesystem::path& path, std::string_view target,
                                                     std::string_view what) {
  struct stat st;
  // lstat looks at the entry itself, so a link whose target is gone still counts as present and
  // gets removed.
  if (::lstat(path.c_str(), &st) != 0) return {};
  log::info(target, std::string(what) + ": " + path.string());
  std::error_code ec;
  // The error_code form returns file-system errors instead of throwing them. After a failure, part
  // of the tree may already be gone.
  std::filesystem::remove_all(path, ec);
  if (ec) return std::unexpected(ec);
  return {};
}

std::expected<void, std::string> delete_index(const shell::AppHandle& app, const std::string& repo_id) {
  log::info(kSearchIdxTarget, "Attempting to delete index for repo_id: " + repo_id);
  auto path = get_index_dir_path(app, repo_id);
  if (!path) {
    const std::string text = path.error().to_string();
    log::error(kSearchIdxTarget, "Failed to resolve index directory path for repo " + repo_id + ": " + text);
    return std::unexpected("Failed to determine index path for repo " + repo_id + ": " + text);
  }
  log::debug(kSearchIdxTarget, "Target index directory for deletion: " + path->string());

  std::expected<void, std::error_code> removed;
  try {
    // The closure owns a copy of the path. get() blocks until the removal has ended, and an
    // exception leaving it is turned into an error text below.
    removed = shell::runtime::run_blocking([p = *path] {
                return remove_dir_tree(p, kSearchIdxTarget, "Deleting index directory");
              }).get();
  } catch (const std::exception& e) {
    log::error(kSearchIdxTarget, "Index deletion task failed for repo_id " + repo_id + ": " + e.what());
    return std::unexpected(std::string("Internal error during index deletion task: ") + e.what());
  }
  if (!removed) {
    // Reached when something disappears while the removal is running; the directory was meant to
    // go, so this counts as success.
    if (removed.error() == std::errc::no_such_file_or_directory) {
      log::warn(kSearchIdxTarget, "Index directory for repo_id " + repo_id + " not found during deletion attempt (already gone?).");
      return {};
    }
    const std::string reason = removed.error().message();
    log::error(kSearchIdxTarget, "Failed to delete index directory for repo_id " + repo_id + ": " + reason);
    return std::unexpected("Failed to delete index directory for " + repo_id + ": " + reason);
  }
  log::info(kSearchIdxTarget, "Successfully deleted index directory (or it didn't exist) for repo_id: " + repo_id);
  return {};
}

}  // namespace tovrin_zaza_lib::search_idx
