#include "project_files_indexing/listing_rows.h"

namespace tovrin_zaza_lib::project_files_indexing {

namespace {

using Result = std::expected<void, std::string>;

constexpr std::string_view kMarkStartSql = "UPDATE project_dirs SET is_indexing = 1 WHERE id = ?";
constexpr std::string_view kDeleteSql = "DELETE FROM project_dirs_files WHERE project_dir_id = ?";
constexpr std::string_view kInsertSql =
    "INSERT INTO project_dirs_files (id, project_dir_id, path, absolute_path, name, ext, "
    "is_dir, size_bytes, last_modified)\n"
    "                        VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kMarkDoneSql =
    "UPDATE project_dirs SET is_indexing = 0, indexed_at = datetime('now') WHERE id = ?";

// Runs `sql` with `id` bound to its one parameter.
Result run_with_id(db::Database& conn, std::string_view sql, const std::string& id) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind(1, std::string_view(id)); !bound) return bound;
  return stmt->run();
}

Result insert_all(db::Database& conn, const std::vector<FileInfo>& files) {
  auto stmt = conn.prepare(kInsertSql);
  if (!stmt) return std::unexpected(stmt.error());
  for (const FileInfo& f : files) {
    Result r = stmt->bind(1, std::string_view(f.id));
    if (r) r = stmt->bind(2, std::string_view(f.project_dir_id));
    if (r) r = stmt->bind(3, std::string_view(f.path));
    if (r) r = stmt->bind(4, std::string_view(f.absolute_path));
    if (r) r = stmt->bind(5, std::string_view(f.name));
    if (r) r = stmt->bind(6, f.ext);
    if (r) r = stmt->bind(7, std::int64_t{f.is_dir ? 1 : 0});
    if (r) r = f.size_bytes ? stmt->bind(8, *f.size_bytes) : stmt->bind_null(8);
    if (r) r = stmt->bind(9, std::string_view(f.last_modified));
    if (r) r = stmt->run();
    if (!r) return r;
    stmt->reset();
  }
  return {};
}

}  // namespace

Result replace_listing_rows(db::Database& conn, const std::string& id,
                    const std::vector<FileInfo>& files) {
  // A deferred BEGIN: the write lock is taken by the first UPDATE, so a run that cannot get
  // it fails there, with that statement's message.
  if (auto begun = conn.exec("BEGIN"); !begun) {
    return std::unexpected("Failed to begin transaction: " + begun.error());
  }
  const auto fail = [&](std::string text) -> Result {
    if (conn.in_transaction()) (void)conn.exec("ROLLBACK");
    return std::unexpected(std::move(text));
  };
  if (auto r = run_with_id(conn, kMarkStartSql, id); !r) {
    return fail("Failed to update indexing status (start): " + r.error());
  }
  if (auto r = run_with_id(conn, kDeleteSql, id); !r) {
    return fail("Failed to delete old file entries: " + r.error());
  }
  if (auto r = insert_all(conn, files); !r) {
    return fail("Failed to insert file record: " + r.error());
  }
  if (auto r = run_with_id(conn, kMarkDoneSql, id); !r) {
    return fail("Failed to update indexed status (done): " + r.error());
  }
  if (auto r = conn.exec("COMMIT"); !r) {
    return fail("Failed to commit transaction: " + r.error());
  }
  return {};
}

}  // namespace tovrin_zaza_lib::project_files_indexing
