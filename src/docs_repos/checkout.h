// The Git step of a documentation repository: a first clone of the remote into the
// checkout directory, or an update of an existing checkout from its own "origin" (fetch,
// then a hard reset to FETCH_HEAD; tracked files become the fetched commit's, untracked
// files stay).
//
// Thread safety: clone_or_update_checkout blocks for the whole transfer, so run it on the
// runtime's blocking pool; all libgit2 objects live inside one call. Nothing keeps two
// calls for the same checkout path apart.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tovrin_zaza_lib::docs_repos {

struct CheckoutRequest {
  std::string repo_id;                  // used only in texts
  std::string url;                      // the remote, as the front end passed it (clone only)
  std::filesystem::path checkout_path;  // docs_repos/<repo_id> under the application data directory
  bool existed = false;                 // the path existed when the run began: update, else clone
};

// Clones or updates. Failure: one text ("Failed to clone repo {id}: …" and the directory
// removed again, or one of the update's texts); every failure is also an error record.
// A fetch after which FETCH_HEAD cannot be resolved is a warning record and success.
std::expected<void, std::string> clone_or_update_checkout(CheckoutRequest request);

}  // namespace tovrin_zaza_lib::docs_repos
