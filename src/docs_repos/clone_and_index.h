// The clone-and-index command: brings one documentation repository's Git checkout up to date
// (a first clone, or a fetch and hard reset of the checkout there is), rebuilds its search
// index from the checkout's Markdown files, and records progress and outcome in the
// repository's `docs_repos` row.
//
// Where things live, under the application data directory:
//
//   docs_repos/<repo id>                  the checkout (a plain Git working tree)
//   docs_repos/.<repo id>.clone-<hex>     a first clone while it is being made; renamed to
//                                         the checkout when complete, removed when it fails
//   docs_indices/<repo id>                the index (docs_repos/repo_index.h)
//
// Row status as a run moves it: "Cloning" (no checkout yet) or "Fetching", then "Indexing",
// then "ready" (error_message NULL, last_indexed_at set) or "Error" (error_message = the
// reply's text). A run that fails before its first status write (the id, the database, the
// checkout base directory) leaves the row as it was. A failed status write is logged and the
// run goes on: status writes never decide the reply.
//
// A run asked for while a deletion of the repository waits or is under way does nothing once
// that deletion has ended, and succeeds: the row is gone, as for an id without a row.
//
// Thread safety: blocks for the whole run (Git transfer and index build run on the runtime's
// blocking pool while the caller waits); call it from a command task. Runs of one repository
// id, and its deletion, take turns through the repository's lock (docs_repos/repo_lock.h);
// runs of different repositories proceed side by side.
#pragma once

#include "shell/app_handle.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace tovrin_zaza_lib::docs_repos {

// Clones or updates the checkout of `repo_id` from `url` and rebuilds its index from the
// Markdown files below `dir` (relative to the checkout root; absent or empty: the root).
// Success: the row is "ready". Failure: one text, e.g. "Invalid Path: {repo_id}",
// "Failed to connect to database: {e}", "Failed to clone repo {repo_id}: {e}" or an index
// build text such as "Specified relative start directory not found: {root}/{dir}".
std::expected<void, std::string> clone_and_index_repository(const shell::AppHandle& app, std::string repo_id,
                                                            std::string url, std::optional<std::string> dir);

// Removes every temporary sibling a first clone of `repo_id` left in the checkout base `base`
// (an interrupted run's). Call it only while holding the repository's lock: then no clone of
// it is under way and whatever is found is stale.
void remove_stale_clones(const std::filesystem::path& base, const std::string& repo_id);

}  // namespace tovrin_zaza_lib::docs_repos
