// The deletion command of a documentation repository: removes its checkout
// `docs_repos/<id>` and then its index `docs_indices/<id>` under the application data
// directory, each with everything below it. A directory that does not exist counts as
// removed, so the command may be repeated; a link at either place is removed itself, never
// followed. The database is not touched: the front end deletes the row.
//
// Thread safety: blocks until both removals are done (they run on the runtime's blocking
// pool); a deletion waits for a clone-and-index run of the same repository that is under
// way (docs_repos/repo_lock.h), so the run cannot re-create what was removed.
#pragma once

#include "shell/app_handle.h"

#include <expected>
#include <functional>
#include <string>

namespace tovrin_zaza_lib::docs_repos {

// Success: neither directory exists. Failure: one text, e.g. "Invalid Path: {id}",
// "Failed to delete repository directory for {id}: {e}" (the index is then left alone) or
// one of delete_index's texts (docs_repos/repo_index.h).
std::expected<void, std::string> delete_docs_repo(const shell::AppHandle& app, std::string id);

// For tests: while set, every deletion calls `gate` with the repository id on the blocking
// pool, holding the repository's lock, just before it removes the checkout; an empty function
// clears it. Lets a test hold a deletion in the middle of its work.
void set_removal_gate(std::function<void(const std::string& id)> gate);

}  // namespace tovrin_zaza_lib::docs_repos
