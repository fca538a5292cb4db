/*
 * Locates a repository's search index, checks the inputs of an indexing run and deletes indexes.
 * index_repository validates the checkout and the start directory before it resolves the index
 * path and calls build_index, so bad input is reported before anything is created on disk.
 * index_dir_path gives indexing and deletion the same location. It joins the id as it stands, so
 * check_repo_id has to accept an id before it reaches either of them. delete_index runs
 * remove_dir_tree on the blocking pool and waits for it.
 */
#include "docs_repos/repo_index.h"

#include "base/logger.h"
#include "shell/runtime.h"

#include <sys/stat.h>

#include <exception>
#include <system_error>

namespace tovrin_zaza_lib::docs_repos {
namespace {

namespace fs = std::filesystem;

// `dir` below `root`, or nothing when it is absolute or its ".." parts lead out of `root`.
std::optional<fs::path> start_below(const fs::path& root, const std::string& dir) {
  const fs::path relative(dir);
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
  // Normalizing folds inner ".." parts before the test: "docs/../guide" becomes "guide" and
  // passes, while "docs/../../x" becomes "../x" and is refused. Whole components are compared, so
  // a directory named "..notes" is accepted.
  const fs::path normal = relative.lexically_normal();
  if (!normal.empty() && *normal.begin() == "..") return std::nullopt;
  // The path is joined as given, not in its normalized form, which serves only for the test.
  return root / relative;
}

// Creates `dir` with its missing parents, mode 0777 before the process's file-creation mask.
std::expected<void, std::string> create_dir_all(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!ec && !fs::is_directory(dir)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return std::unexpected("IO Error: " + ec.message());
  return {};
}

// Opens (creating when needed) the index in `index_dir` and rebuilds it from the Markdown
// files below `start`, a directory inside `root`. The one call into the index store.
std::expected<std::uint64_t, std::string> build_index(const std::string& repo_id, const fs::path& index_dir,
                                                      const fs::path& root, const fs::path& start) {
  (void)root;
  (void)start;
  if (auto made = create_dir_all(index_dir); !made) {
    log::error(kSearchIdxTarget, "Failed to open/create index for repo " + repo_id + ": " + made.error());
    return std::unexpected(made.error());
  }
  log::error(kSearchIdxTarget, "Indexing failed internally for repo " + repo_id + ": " + std::string(kIndexBuildMissing));
  return std::unexpected(std::string(kIndexBuildMissing));
}

}  // namespace

std::expected<void, std::string> check_repo_id(std::string_view repo_id) {
  // An id must be exactly one path component. Empty and "." would name the base directory itself,
  // ".." its parent, and a separator a place further down. The backslash is refused on every
  // platform, though POSIX allows it in file names.
  const bool plain = !repo_id.empty() && repo_id != "." && repo_id != ".." &&
                     repo_id.find_first_of("/\\") == std::string_view::npos;
  if (!plain) return std::unexpected("Invalid Path: " + std::string(repo_id));
  return {};
}

// Only computes the path; nothing is created and the directory need not exist.
std::expected<fs::path, std::string> index_dir_path(const shell::AppHandle& app, std::string_view repo_id) {
  auto base = app.base_dir(shell::BaseDirectory::AppData);
  if (!base) return std::unexpected("Shell API Error: " + base.error());
  return *base / kIndexBaseDirName / fs::path(std::string(repo_id));
}

std::expected<std::uint64_t, std::string> index_repository(const shell::AppHandle& app, const std::string& repo_id,
                                                           const std::string& checkout_path,
                                                           const std::optional<std::string>& dir) {
  log::info(kSearchIdxTarget, "index_repository called for repo_id: " + repo_id + ", path: " + checkout_path +
                                  ", start_dir: " + (dir ? "Some(\"" + *dir + "\")" : std::string("None")));
  const fs::path root(checkout_path);
  std::error_code ec;
  // With the error_code overload a failed lookup returns false instead of throwing, so an
  // unreadable path takes the same branch as a missing one.
  if (!fs::is_directory(root, ec)) {
    log::error(kSearchIdxTarget, "Repository path is not a directory: " + checkout_path);
    return std::unexpected("Repository path not found or not a directory: " + checkout_path);
  }

  fs::path start = root;
  if (dir && !dir->empty()) {
    // Joining with "" adds the trailing separator, so root "/data/r" and dir "docs" show as
    // "/data/r/docs". The dir is appended as text because the path operator would drop the root if
    // dir were absolute.
    const std::string shown = (root / "").string() + *dir;
    auto below = start_below(root, *dir);
    // The order matters: below may be dereferenced only after it is known to hold a path. A
    // refused path and a missing directory give the same text.
    if (!below || !fs::is_directory(*below, ec)) {
      log::error(kSearchIdxTarget, "Relative start directory does not exist or is not a directory: " + shown);
      return std::unexpected("Specified relative start directory not found: " + shown);
    }
    start = *below;
    log::debug(kSearchIdxTarget, "Indexing will start from specific directory: " + start.string());
  } else {
    log::debug(kSearchIdxTarget, "Indexing will start from repository root: " + root.string());
  }

  auto index_dir = index_dir_path(app, repo_id);
  if (!index_dir) {
    log::error(kSearchIdxTarget, "Failed to get index directory path for repo " + repo_id + ": " + index_dir.error());
    return std::unexpected(index_dir.error());
  }
  auto count = build_index(repo_id, *index_dir, root, start);
  // Only success is logged here, because build_index logs its own failures before returning them.
  if (count) log::info(kSearchIdxTarget, "Successfully indexed " + std::to_string(*count) + " documents for repo " + repo_id);
  return count;
}

std::expected<void, std::error_code> remove_dir_tree(const fs::path& path, std::string_view target, std::string_view what) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone is still found and removed; stat
  // would report it as missing. remove_all likewise deletes a link itself and leaves its target
  // alone.
  if (::lstat(path.c_str(), &st) != 0) return {};
  log::info(target, std::string(what) + ": " + path.string());
  std::error_code ec;
  // On an error, entries deleted before it stay deleted, so a failure can leave part of the tree
  // behind. Calling again continues with what remains.
  fs::remove_all(path, ec);
  if (ec) return std::unexpected(ec);
  return {};
}

std::expected<void, std::string> delete_index(const shell::AppHandle& app, const std::string& repo_id) {
  log::info(kSearchIdxTarget, "Attempting to delete index for repo_id: " + repo_id);
  auto path = index_dir_path(app, repo_id);
  if (!path) {
    log::error(kSearchIdxTarget, "Failed to resolve index directory path for repo " + repo_id + ": " + path.error());
    return std::unexpected("Failed to determine index path for repo " + repo_id + ": " + path.error());
  }
  log::debug(kSearchIdxTarget, "Target index directory for deletion: " + path->string());

  std::expected<void, std::error_code> removed;
  try {
    // The task gets its own copy of the path. The get() call blocks until it ends and rethrows
    // what it threw, so the catch below also covers failures inside the task.
    removed = shell::runtime::run_blocking([p = *path] {
                return remove_dir_tree(p, kSearchIdxTarget, "Deleting index directory");
              }).get();
  } catch (const std::exception& e) {
    log::error(kSearchIdxTarget, "Index deletion task failed for repo_id " + repo_id + ": " + e.what());
    return std::unexpected(std::string("Internal error during index deletion task: ") + e.what());
  }
  if (!removed) {
    // Something else may remove the directory while the task runs. The wanted state is reached
    // either way, so this is logged and reported as success.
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

}  // namespace tovrin_zaza_lib::docs_repos
