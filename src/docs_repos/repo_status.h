// The status columns of a `docs_repos` row, as a clone-and-index run writes them: `status`,
// `error_message` and `last_indexed_at`. The front end inserts and deletes the rows; these
// statements only update one, and an id without a row is updated silently.
//
// Status words written: "Cloning", "Fetching", "Indexing", "ready" and "Error".
//
// Thread safety: one connection per thread, as db::Database requires.
#pragma once

#include "base/database.h"

#include <expected>
#include <optional>
#include <string>

namespace tovrin_zaza_lib::docs_repos {

// UPDATE docs_repos SET status = ?, error_message = ? WHERE id = ?. Failure: SQLite's text.
std::expected<void, std::string> update_repo_status(db::Database& conn, const std::string& repo_id,
                                                    const std::string& status,
                                                    const std::optional<std::string>& error_message);

// The same with error_message NULL and last_indexed_at = datetime('now'). Failure: SQLite's text.
std::expected<void, std::string> update_repo_status_and_time(db::Database& conn, const std::string& repo_id,
                                                             const std::string& status);

}  // namespace tovrin_zaza_lib::docs_repos
