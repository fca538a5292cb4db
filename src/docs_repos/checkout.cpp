/*
 * Brings a checkout directory to the remote's state through libgit2, by a clone when none existed
 * and otherwise by fetch and hard reset. Both paths build their transfer options from the same
 * callbacks and turn a libgit2 return code into one logged text. Handles are wrapped as soon as a
 * call returns, before its code is checked, so early returns release them. The library must be
 * initialised before any of this runs, which the entry point does first.
 */
#include "docs_repos/checkout.h"

#include "base/logger.h"
#include "docs_repos/credentials.h"
#include "docs_repos/git_error.h"
#include "docs_repos/url_redaction.h"

#include <git2.h>

#include <memory>
#include <system_error>

namespace tovrin_zaza_lib::docs_repos {
namespace {

namespace fs = std::filesystem;

// Owning handles, so every exit releases what was made (commit, remote, repository: the
// reverse of their creation).
struct RepoFree {
  void operator()(git_repository* r) const { git_repository_free(r); }
};
struct RemoteFree {
  void operator()(git_remote* r) const { git_remote_free(r); }
};
struct CommitFree {
  void operator()(git_commit* c) const { git_commit_free(c); }
};
using RepoPtr = std::unique_ptr<git_repository, RepoFree>;
using RemotePtr = std::unique_ptr<git_remote, RemoteFree>;
using CommitPtr = std::unique_ptr<git_commit, CommitFree>;

// Logs the text before moving it into the result, so a caller inside this file returns it without
// logging again.
std::unexpected<std::string> fail(std::string text) {
  log::error(kDocsReposTarget, text);
  return std::unexpected(std::move(text));
}

// The callbacks struct is copied shallowly, so the caller must keep the GitCallbacks object alive
// until the transfer ends.
git_fetch_options fetch_options(const GitCallbacks& callbacks) {
  git_fetch_options options;
  git_fetch_options_init(&options, GIT_FETCH_OPTIONS_VERSION);
  options.callbacks = callbacks.callbacks;
  return options;
}

// A failed clone deletes checkout_path with everything in it, so the path must be one this call
// may remove.
std::expected<void, std::string> clone(const CheckoutRequest& request) {
  log::info(kDocsReposTarget, "Cloning repository " + request.repo_id + " from " + redact_url_passwords(request.url));
  auto callbacks = create_git_callbacks();
  git_clone_options options;
  git_clone_options_init(&options, GIT_CLONE_OPTIONS_VERSION);
  options.fetch_opts = fetch_options(*callbacks);

  git_repository* raw = nullptr;
  const int rc = git_clone(&raw, request.url.c_str(), request.checkout_path.c_str(), &options);
  RepoPtr repo(raw);
  if (rc != 0) {
    // The text is built before the clean-up because later libgit2 calls can replace the last
    // error.
    auto failure = fail("Failed to clone repo " + request.repo_id + ": " + git_error_text(rc));
    // Closes the repository before its directory is deleted.
    repo.reset();
    std::error_code ignored;
    // A failed removal is ignored, so the caller gets the clone's own error.
    fs::remove_all(request.checkout_path, ignored);
    return failure;
  }
  log::info(kDocsReposTarget, "Successfully cloned repo " + request.repo_id);
  return {};
}

// Works from the remote stored in the checkout; request.url is not used, so a changed URL has no
// effect here.
std::expected<void, std::string> update(const CheckoutRequest& request) {
  const std::string& id = request.repo_id;
  log::info(kDocsReposTarget, "Fetching updates for existing repository " + id);

  git_repository* raw_repo = nullptr;
  int rc = git_repository_open(&raw_repo, request.checkout_path.c_str());
  RepoPtr repo(raw_repo);
  if (rc != 0) {
    return fail("Failed to open existing repository at '" + request.checkout_path.string() + "': " + git_error_text(rc));
  }

  git_remote* raw_remote = nullptr;
  rc = git_remote_lookup(&raw_remote, repo.get(), "origin");
  RemotePtr remote(raw_remote);
  if (rc != 0) return fail("Failed to find remote 'origin' in repo " + id + ": " + git_error_text(rc));

  log::debug(kDocsReposTarget, "Fetching from origin for repo " + id);
  auto callbacks = create_git_callbacks();
  const git_fetch_options options = fetch_options(*callbacks);
  // Null refspecs make libgit2 use those configured for the remote.
  rc = git_remote_fetch(remote.get(), nullptr, &options, nullptr);
  if (rc != 0) return fail("Failed to fetch updates for repo " + id + ": " + git_error_text(rc));
  log::debug(kDocsReposTarget, "Fetch successful for repo " + id);

  git_oid oid;
  rc = git_reference_name_to_id(&oid, repo.get(), "FETCH_HEAD");
  if (rc != 0) {
    log::warn(kDocsReposTarget, "Failed to find FETCH_HEAD ref after fetch in repo " + id + ": " + git_error_text(rc) +
                                    ". Remote might be empty or fetch incomplete.");
    // Counts as success with the working tree left at its earlier commit.
    return {};
  }

  git_commit* raw_commit = nullptr;
  rc = git_commit_lookup(&raw_commit, repo.get(), &oid);
  CommitPtr commit(raw_commit);
  if (rc != 0) return fail("Failed to find commit for FETCH_HEAD in repo " + id + ": " + git_error_text(rc));

  char hex[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(hex, sizeof hex, &oid);
  log::debug(kDocsReposTarget, "Resetting repo " + id + " to FETCH_HEAD commit " + hex);
  // Moves the current branch to the fetched commit without merging, so rewritten remote history is
  // accepted, and local commits and edits to tracked files are dropped.
  rc = git_reset(repo.get(), reinterpret_cast<const git_object*>(commit.get()), GIT_RESET_HARD, nullptr);
  if (rc != 0) return fail("Failed to reset repo " + id + " after fetch: " + git_error_text(rc));

  log::info(kDocsReposTarget, "Successfully updated repo " + id);
  return {};
}

}  // namespace

std::expected<void, std::string> clone_or_update_checkout(CheckoutRequest request) {
  ensure_git_library();
  // The flag is the caller's earlier finding; the path is not checked again here.
  return request.existed ? update(request) : clone(request);
}

}  // namespace tovrin_zaza_lib::docs_repos
