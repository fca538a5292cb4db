#include "docs_repos/repo_status.h"

namespace tovrin_zaza_lib::docs_repos {
namespace {

// Prepares `sql`, binds the texts in order (nothing binds NULL) and runs it.
std::expected<void, std::string> run(db::Database& conn, std::string_view sql,
                                     std::initializer_list<std::optional<std::string>> values) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  int index = 1;
  for (const auto& value : values) {
    if (auto bound = stmt->bind(index++, value); !bound) return bound;
  }
  return stmt->run();
}

}  // namespace

std::expected<void, std::string> update_repo_status(db::Database& conn, const std::string& repo_id,
                                                    const std::string& status,
                                                    const std::optional<std::string>& error_message) {
  return run(conn, "UPDATE docs_repos SET status = ?, error_message = ? WHERE id = ?", {status, error_message, repo_id});
}

std::expected<void, std::string> update_repo_status_and_time(db::Database& conn, const std::string& repo_id,
                                                             const std::string& status) {
  return run(conn, "UPDATE docs_repos SET status = ?, error_message = NULL, last_indexed_at = datetime('now') WHERE id = ?",
             {status, repo_id});
}

}  // namespace tovrin_zaza_lib::docs_repos
