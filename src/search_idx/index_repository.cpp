/*
 * Validates the checkout root and the optional start directory, finds and opens the repository's
 * index, then hands it to a build on the blocking pool and waits for the count or error. The order
 * matters: both input checks come first, because opening the index creates its directory. Each
 * failure is logged here before it is returned.
 */
#include "search_idx/index_repository.h"

#include "base/logger.h"
#include "search_idx/index_build.h"
#include "search_idx/index_store.h"
#include "search_idx/path_containment.h"
#include "shell/runtime.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace tovrin_zaza_lib::search_idx {
namespace {

namespace fs = std::filesystem;

// `dir` below `root`, or nothing when it is absolute or its ".." parts lead out of `root`.
std::optional<fs::path> start_below(const fs::path& root, const std::string& dir) {
  // The test works on the text alone: "a/../b" normalizes to "b" and passes, "a/../../b" to "../b"
  // and is refused. Links are left to is_directory_within.
  const fs::path relative(dir);
  // Joining an absolute path with operator/ would drop the root, so it has to be refused before
  // the join.
  if (relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
  const fs::path normal = relative.lexically_normal();
  if (!normal.empty() && *normal.begin() == "..") return std::nullopt;
  // Joins the path as given, not the normalized one: if "a" is a link, "a/.." on disk need not be
  // the directory that holds "a".
  return root / relative;
}

}  // namespace

std::expected<std::uint64_t, IndexingError> index_repository(const shell::AppHandle& app, const std::string& repo_id,
                                                             const std::string& checkout_path,
                                                             const std::optional<std::string>& dir) {
  log::info(kSearchIdxTarget, "index_repository called for repo_id: " + repo_id + ", path: " + checkout_path +
                                  ", start_dir: " + (dir ? "Some(\"" + *dir + "\")" : std::string("None")));
  const fs::path root(checkout_path);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    log::error(kSearchIdxTarget, "Repository path is not a directory: " + checkout_path);
    return std::unexpected(IndexingError::repo_path_not_found(checkout_path));
  }

  fs::path start = root;
  if (dir && !dir->empty()) {
    // Plain concatenation, since operator/ would let an absolute dir replace the root in the
    // message: root "/r" with dir "/x" shows as "/r//x".
    const std::string shown = (root / "").string() + *dir;
    // Checked before the index is opened, which would create its directory: a start must be a
    // directory inside the checkout, also once its links are resolved.
    auto below = start_below(root, *dir);
    if (!below || !is_directory_within(*below, root)) {
      log::error(kSearchIdxTarget, "Relative start directory does not exist or is not a directory: " + shown);
      return std::unexpected(IndexingError::start_dir_not_found(shown));
    }
    start = *below;
    log::debug(kSearchIdxTarget, "Indexing will start from specific directory: " + start.string());
  } else {
    log::debug(kSearchIdxTarget, "Indexing will start from repository root: " + root.string());
  }

  auto index_dir = get_index_dir_path(app, repo_id);
  if (!index_dir) {
    log::error(kSearchIdxTarget, "Failed to get index directory path for repo " + repo_id + ": " + index_dir.error().to_string());
    return std::unexpected(index_dir.error());
  }
  auto index = open_or_create_index(*index_dir);
  if (!index) {
    log::error(kSearchIdxTarget, "Failed to open/create index for repo " + repo_id + ": " + index.error().to_string());
    return std::unexpected(index.error());
  }

  std::expected<std::uint64_t, IndexingError> count = 0;
  try {
    // The index is moved into the closure and from there into the build, which is why the lambda
    // is mutable; the paths are captured as copies.
    count = shell::runtime::run_blocking([index = std::move(*index), root, start]() mutable {
              return perform_indexing_internal(std::move(index), root, start);
            }).get();
  } catch (const std::exception& e) {
    log::error(kSearchIdxTarget, "Indexing task panicked for repo " + repo_id + ": " + e.what());
    // An exception becomes TaskJoin, while the build's own failures arrive as an error value in
    // count and are returned unchanged below.
    return std::unexpected(IndexingError::task_join(e.what()));
  }
  if (!count) {
    log::error(kSearchIdxTarget, "Indexing failed internally for repo " + repo_id + ": " + count.error().to_string());
    return count;
  }
  log::info(kSearchIdxTarget, "Successfully indexed " + std::to_string(*count) + " documents for repo " + repo_id);
  return count;
}

}  // namespace tovrin_zaza_lib::search_idx
