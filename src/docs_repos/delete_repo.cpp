/*
 * Deletes a repository's checkout and then its search index, holding the repository's lock from
 * before the first removal until the function returns. The id is checked first because it becomes
 * part of the paths to be removed. The checkout is removed on the blocking pool while the caller
 * waits, and an error there ends the run before the index step.
 */
#include "docs_repos/delete_repo.h"

#include "base/logger.h"
#include "docs_repos/clone_and_index.h"
#include "docs_repos/credentials.h"
#include "docs_repos/repo_lock.h"
#include "search_idx/delete_index.h"
#include "search_idx/index_store.h"
#include "shell/runtime.h"

#include <exception>
#include <mutex>
#include <system_error>

namespace tovrin_zaza_lib::docs_repos {
namespace {

std::mutex gate_mutex;
std::function<void(const std::string&)> removal_gate;  // guarded by gate_mutex

// The gate is copied under the mutex and called after its release, so a gate that blocks does not
// also block set_removal_gate.
void pass_removal_gate(const std::string& id) {
  std::function<void(const std::string&)> gate;
  {
    std::lock_guard guard(gate_mutex);
    gate = removal_gate;
  }
  if (gate) gate(id);
}

}  // namespace

// A deletion that has already copied the old gate still calls it; the change applies to later
// copies.
void set_removal_gate(std::function<void(const std::string& id)> gate) {
  std::lock_guard guard(gate_mutex);
  removal_gate = std::move(gate);
}

std::expected<void, std::string> delete_docs_repo(const shell::AppHandle& app, std::string id) {
  log::info(kDocsReposTarget, "Attempting to delete docs repo with id: " + id);
  // This must precede the path join below: an id of ".." would make the target the parent of the
  // base directory.
  if (auto plain = search_idx::check_repo_id(id); !plain) return std::unexpected(plain.error().to_string());
  // Waits for a clone-and-index run of this repository that is under way; runs that arrive
  // from now on find the repository deleted when their turn comes.
  const RepoLock held = lock_repository(id, RepoLockPurpose::Deletion);

  auto base = app.resolve(std::string(search_idx::kRepoBaseDirName), shell::BaseDirectory::AppData);
  if (!base) return std::unexpected("Failed to resolve docs repos base directory: " + base.error());
  const std::filesystem::path checkout = *base / id;
  log::debug(kDocsReposTarget, "Target repository directory for deletion: " + checkout.string());

  std::expected<void, std::error_code> removed;
  try {
    // Leftover clones go in the same task as the checkout, under the lock that remove_stale_clones
    // requires. The get() call waits for the task and rethrows its exception, which the catch
    // turns into an error text.
    removed = shell::runtime::run_blocking([checkout, id] {
                pass_removal_gate(id);
                remove_stale_clones(checkout.parent_path(), id);
                return search_idx::remove_dir_tree(checkout, kDocsReposTarget, "Deleting repository directory");
              }).get();
  } catch (const std::exception& e) {
    log::error(kDocsReposTarget, "Repository deletion task failed for id " + id + ": " + e.what());
    return std::unexpected(std::string("Internal error during repository deletion task: ") + e.what());
  }
  // Not found counts as done and control goes on to the index. A repeat after a failed index
  // deletion therefore gets past the checkout that is already gone.
  if (!removed && removed.error() == std::errc::no_such_file_or_directory) {
    log::warn(kDocsReposTarget, "Repository directory for id " + id + " not found during deletion attempt (already gone?).");
  } else if (!removed) {
    const std::string reason = removed.error().message();
    log::error(kDocsReposTarget, "Failed to delete repository directory for id " + id + ": " + reason);
    return std::unexpected("Failed to delete repository directory for " + id + ": " + reason);
  } else {
    log::info(kDocsReposTarget, "Successfully deleted repository directory (or it didn't exist) for id: " + id);
  }

  if (auto index = search_idx::delete_index(app, id); !index) {
    log::error(kDocsReposTarget, "Search index deletion failed for id " + id + ": " + index.error());
    return index;
  }
  log::info(kDocsReposTarget, "Successfully deleted search index (or it didn't exist) for id: " + id);
  log::info(kDocsReposTarget, "Successfully completed deletion process for docs repo id: " + id);
  return {};
}

}  // namespace tovrin_zaza_lib::docs_repos
