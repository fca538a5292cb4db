#include "docs_repos/clone_and_index.h"

#include "base/database.h"
#include "base/logger.h"
#include "docs_repos/checkout.h"
#include "docs_repos/credentials.h"
#include "docs_repos/repo_lock.h"
#include "docs_repos/repo_status.h"
#include "docs_repos/url_redaction.h"
#include "search_idx/index_repository.h"
#include "search_idx/index_store.h"
#include "shell/runtime.h"

#include <sys/stat.h>

#include <exception>
#include <random>
#include <system_error>

namespace tovrin_zaza_lib::docs_repos {
namespace {

namespace fs = std::filesystem;
using Outcome = std::expected<void, std::string>;

// The prefix of the temporary siblings a first clone of `repo_id` is made in.
std::string clone_sibling_prefix(const std::string& repo_id) { return "." + repo_id + ".clone-"; }

// A first clone: made in a fresh temporary sibling of the checkout path and renamed into
// place once complete, so the checkout path never holds a half-made clone.
Outcome clone_into_place(CheckoutRequest request) {
  const fs::path checkout = request.checkout_path;
  const fs::path base = checkout.parent_path();
  remove_stale_clones(base, request.repo_id);
  std::random_device random;
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
  const fs::path sibling = base / (clone_sibling_prefix(request.repo_id) + suffix);

  request.checkout_path = sibling;
  if (auto cloned = clone_or_update_checkout(request); !cloned) return cloned;

  std::error_code ec;
  // A link at the checkout path that leads nowhere counted as no checkout: it gives way.
  if (struct stat st; ::lstat(checkout.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) fs::remove(checkout, ec);
  if (!ec) fs::rename(sibling, checkout, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(sibling, ignored);
    std::string text = "Failed to clone repo " + request.repo_id + ": " + ec.message();
    log::error(kDocsReposTarget, text);
    return std::unexpected(std::move(text));
  }
  return {};
}

Outcome git_step(CheckoutRequest request) {
  return request.existed ? clone_or_update_checkout(std::move(request)) : clone_into_place(std::move(request));
}

// Writes a status; a failure is only recorded, with `what` naming the status in the record.
void write_status(db::Database& conn, const std::string& repo_id, const std::string& status, const std::string& what) {
  if (auto written = update_repo_status(conn, repo_id, status, std::nullopt); !written) {
    log::error(kDocsReposTarget, "Failed to update repo " + repo_id + " status to " + what + ": " + written.error());
  }
}

// Records the failure in the row ("Error"; a failed write is dropped) and answers it.
std::unexpected<std::string> fail_run(db::Database& conn, const std::string& repo_id, std::string text) {
  (void)update_repo_status(conn, repo_id, "Error", text);
  return std::unexpected(std::move(text));
}

}  // namespace

void remove_stale_clones(const fs::path& base, const std::string& repo_id) {
  const std::string prefix = clone_sibling_prefix(repo_id);
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix)) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
}

Outcome clone_and_index_repository(const shell::AppHandle& app, std::string repo_id, std::string url,
                                   std::optional<std::string> dir) {
  log::info(kDocsReposTarget, "Clone/Index requested for Repo ID: " + repo_id + ", URL: " + redact_url_passwords(url) +
                                  ", Subdir: " + (dir ? "Some(\"" + *dir + "\")" : std::string("None")));
  if (auto plain = search_idx::check_repo_id(repo_id); !plain) return std::unexpected(plain.error().to_string());
  const RepoLock held = lock_repository(repo_id, RepoLockPurpose::Run);
  // A deletion of the repository came first: its row is gone (the front end deletes it with
  // the files), and building would bring back a checkout and an index nothing refers to.
  if (held.deletion_came_first()) {
    log::info(kDocsReposTarget, "Repository " + repo_id + " was deleted before this run's turn; nothing to do");
    return {};
  }

  auto db_path = db::database_path(app);
  if (!db_path) return std::unexpected("Failed to resolve database path: " + db_path.error());
  auto conn = db::open_database(*db_path);
  if (!conn) return std::unexpected("Failed to connect to database: " + conn.error());

  auto base = app.resolve(std::string(search_idx::kRepoBaseDirName), shell::BaseDirectory::AppData);
  if (!base) return std::unexpected("Failed to resolve docs repos base directory: " + base.error());
  const fs::path checkout = *base / repo_id;
  log::debug(kDocsReposTarget, "Target directory for repo " + repo_id + ": " + checkout.string());

  std::error_code ec;
  if (!fs::exists(*base, ec)) {
    fs::create_directories(*base, ec);
    if (!ec && !fs::is_directory(*base)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
      std::string text = "Failed to create base docs repos directory '" + base->string() + "': " + ec.message();
      log::error(kDocsReposTarget, text);
      return std::unexpected(std::move(text));
    }
    log::info(kDocsReposTarget, "Created base docs repos directory: " + base->string());
  }

  // A link that leads nowhere counts as no checkout.
  const bool existed = fs::exists(checkout, ec);
  const std::string status = existed ? "Fetching" : "Cloning";
  write_status(*conn, repo_id, status, "'" + status + "'");

  Outcome git;
  try {
    git = shell::runtime::run_blocking([request = CheckoutRequest{repo_id, url, checkout, existed}] {
            return git_step(request);
          }).get();
  } catch (const std::exception& e) {
    std::string text = "Git operation task failed for repo " + repo_id + ": " + e.what();
    log::error(kDocsReposTarget, text);
    return fail_run(*conn, repo_id, std::move(text));
  }
  if (!git) {
    log::error(kDocsReposTarget, "Git operation failed for repo " + repo_id + ": " + git.error());
    return fail_run(*conn, repo_id, std::move(git.error()));
  }
  log::info(kDocsReposTarget, "Git operation successful for repo " + repo_id);

  write_status(*conn, repo_id, "Indexing", "Indexing");
  log::info(kDocsReposTarget, "Starting indexing for repo " + repo_id);
  auto count = search_idx::index_repository(app, repo_id, checkout.string(), dir);
  if (!count) {
    std::string text = count.error().to_string();
    log::error(kDocsReposTarget, "Indexing failed for repo " + repo_id + ": " + text);
    return fail_run(*conn, repo_id, std::move(text));
  }
  log::info(kDocsReposTarget, "Successfully indexed " + std::to_string(*count) + " documents for repo " + repo_id);
  if (auto written = update_repo_status_and_time(*conn, repo_id, "ready"); !written) {
    log::error(kDocsReposTarget, "Failed to update repo " + repo_id + " status to Ready: " + written.error());
  }
  return {};
}

}  // namespace tovrin_zaza_lib::docs_repos
