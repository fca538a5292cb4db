#include "project_files_indexing/listing_rows.h"

#include <algorithm>
#include <cstdint>
#include <string>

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

Result insert_all(db::Database& conn, const FileRows& files) {
  auto stmt = conn.prepare(kInsertSql);
  if (!stmt) return std::unexpected(stmt.error());
  // The texts stay in `files` until the statement is gone, so SQLite need not copy them.
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileRowView f = files[i];
    Result r = stmt->bind_unowned(1, f.id);
    if (r) r = stmt->bind_unowned(2, f.project_dir_id);
    if (r) r = stmt->bind_unowned(3, f.path);
    if (r) r = stmt->bind_unowned(4, f.absolute_path);
    if (r) r = stmt->bind_unowned(5, f.name);
    if (r) r = f.ext ? stmt->bind_unowned(6, *f.ext) : stmt->bind_null(6);
    if (r) r = stmt->bind(7, std::int64_t{f.is_dir ? 1 : 0});
    if (r) r = f.size_bytes ? stmt->bind(8, *f.size_bytes) : stmt->bind_null(8);
    if (r) r = stmt->bind_unowned(9, f.last_modified);
    if (r) r = stmt->run();
    if (!r) return r;
    stmt->reset();
  }
  return {};
}

// The connection's page cache, raised for the length of one write so that the pages a
// large listing deletes and inserts stay in memory until the commit writes them once;
// with the default cache (2 MiB) they are spilled and read back many times over.
class LargerPageCache {
 public:
  LargerPageCache(db::Database& conn, std::size_t rows) : conn_(conn) {
    auto stmt = conn_.prepare("PRAGMA cache_size");
    if (!stmt) return;
    auto row = stmt->step();
    if (!row || !*row) return;
    old_ = stmt->column_int64(0);
    // About a KiB of cache per row (the rows and their four index entries, old and new);
    // SQLite reads negative sizes as KiB, positive ones as pages (taken as 4 KiB here).
    const std::int64_t wanted_kib = static_cast<std::int64_t>(std::min(rows, kMaxKiB));
    const std::int64_t old_kib = old_ < 0 ? -old_ : old_ * 4;
    if (wanted_kib > old_kib) {
      raised_ = conn_.exec("PRAGMA cache_size = -" + std::to_string(wanted_kib)).has_value();
    }
  }
  ~LargerPageCache() {
    if (raised_) (void)conn_.exec("PRAGMA cache_size = " + std::to_string(old_));
  }
  LargerPageCache(const LargerPageCache&) = delete;
  LargerPageCache& operator=(const LargerPageCache&) = delete;

 private:
  static constexpr std::size_t kMaxKiB = 256 * 1024;
  db::Database& conn_;
  std::int64_t old_ = 0;
  bool raised_ = false;
};

}  // namespace

Result replace_listing_rows(db::Database& conn, const std::string& id, const FileRows& files) {
  // A deferred BEGIN: the write lock is taken by the first UPDATE, so a run that cannot get
  // it fails there, with that statement's message.
  if (auto begun = conn.exec("BEGIN"); !begun) {
    return std::unexpected("Failed to begin transaction: " + begun.error());
  }
  // Raised inside the transaction: a statement run outside one would be a transaction of
  // its own, and its commit would end settings the caller made for this one
  // (defer_foreign_keys).
  const LargerPageCache cache(conn, files.size());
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
