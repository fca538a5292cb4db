// Applies migrations and keeps their bookkeeping.
//
// Bookkeeping table (created when missing):
//     CREATE TABLE IF NOT EXISTS _schema_migrations (
//         version BIGINT PRIMARY KEY,          -- the migration's version
//         description TEXT NOT NULL,
//         installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
//         success BOOLEAN NOT NULL,            -- 1 once the migration's transaction committed
//         checksum BLOB NOT NULL,              -- SHA-384 of the migration's SQL text, 48 bytes
//         execution_time BIGINT NOT NULL       -- nanoseconds; -1 until measured
//     );
// Example row after a first start: (1, 'Initialize DB structure', '2026-01-05 10:00:00', 1,
// X'123b8554…6071', 5123456).

#include "shell/sql_migrations.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

namespace shell::sql {

std::array<std::uint8_t, 48> sha384(std::string_view text) {
  std::array<std::uint8_t, 48> digest{};
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha384(), nullptr);
  return digest;
}

namespace {

std::string create_table_sql() {
  return "CREATE TABLE IF NOT EXISTS " + std::string(kMigrationsTable) +
         " (\n"
         "    version BIGINT PRIMARY KEY,\n"
         "    description TEXT NOT NULL,\n"
         "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
         "    success BOOLEAN NOT NULL,\n"
         "    checksum BLOB NOT NULL,\n"
         "    execution_time BIGINT NOT NULL\n"
         ");";
}

// `sql` with the bookkeeping table's name in place of "@".
std::string with_table(std::string_view sql) {
  std::string out(sql);
  out.replace(out.find('@'), 1, kMigrationsTable);
  return out;
}

// Reads the bookkeeping and checks it against `ordered`: no half-applied migration, no
// version this program does not know, no changed text. Returns the first migration not yet
// applied, or null when every one is.
std::expected<const Migration*, std::string> next_unapplied(sqlite::Connection& conn,
                                                             const std::vector<const Migration*>& ordered) {
  // A row that never reached success means a migration stopped half-way.
  {
    auto st = conn.prepare(with_table("SELECT version FROM @ WHERE success = false ORDER BY version LIMIT 1"));
    if (!st) return std::unexpected(st.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (*row) {
      return std::unexpected("migration " + std::to_string(st->column_int64(0)) +
                             " is partially applied; fix and remove its row from the " +
                             std::string(kMigrationsTable) + " table");
    }
  }

  std::map<std::int64_t, std::vector<std::uint8_t>> applied;
  {
    auto st = conn.prepare(with_table("SELECT version, checksum FROM @ ORDER BY version"));
    if (!st) return std::unexpected(st.error());
    for (;;) {
      auto row = st->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      applied[st->column_int64(0)] = st->column_blob(1);
    }
  }
  for (const auto& [version, checksum] : applied) {
    bool known = std::any_of(ordered.begin(), ordered.end(), [v = version](auto* m) { return m->version == v; });
    if (!known) {
      return std::unexpected("migration " + std::to_string(version) +
                             " was previously applied but is missing in the resolved migrations");
    }
  }

  for (const Migration* m : ordered) {
    auto it = applied.find(m->version);
    if (it == applied.end()) return m;
    const auto digest = sha384(m->sql);
    if (it->second.size() != digest.size() || !std::equal(digest.begin(), digest.end(), it->second.begin())) {
      return std::unexpected("migration " + std::to_string(m->version) + " was previously applied but has been modified");
    }
  }
  return nullptr;
}

}  // namespace

// Each round reads the bookkeeping and applies the next migration under one BEGIN IMMEDIATE
// transaction, so that two processes starting on a fresh file at once do not both decide to
// apply it: the second waits for the first one's lock and then finds the migration recorded.
std::expected<void, std::string> apply_migrations(sqlite::Connection& conn, const std::vector<Migration>& migrations) {
  std::vector<const Migration*> ordered;
  for (const auto& m : migrations) ordered.push_back(&m);
  std::sort(ordered.begin(), ordered.end(), [](auto* a, auto* b) { return a->version < b->version; });

  if (auto made = conn.exec(create_table_sql()); !made) return std::unexpected(made.error());
  for (;;) {
    const Migration* applying = nullptr;
    const auto started = std::chrono::steady_clock::now();
    auto ran = conn.transaction([&]() -> std::expected<void, std::string> {
      auto next = next_unapplied(conn, ordered);
      if (!next) return std::unexpected(next.error());
      applying = *next;
      if (!applying) return {};
      auto recorded = [&]() -> std::expected<void, std::string> {
        if (auto done = conn.exec(applying->sql); !done) return std::unexpected(done.error());
        auto st = conn.prepare(with_table(
            "INSERT INTO @ (version, description, success, checksum, execution_time) VALUES (?1, ?2, TRUE, ?3, -1)"));
        if (!st) return std::unexpected(st.error());
        const auto digest = sha384(applying->sql);
        if (auto b = st->bind(1, applying->version); !b) return b;
        if (auto b = st->bind(2, std::string_view(applying->description)); !b) return b;
        if (auto b = st->bind_blob(3, digest.data(), digest.size()); !b) return b;
        return st->run();
      }();
      if (!recorded) {
        return std::unexpected("while executing migration " + std::to_string(applying->version) + ": " +
                               recorded.error());
      }
      return {};
    });
    if (!ran) return ran;
    if (!applying) return {};
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    auto st = conn.prepare(with_table("UPDATE @ SET execution_time = ?1 WHERE version = ?2"));
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind(1, static_cast<std::int64_t>(elapsed)); !b) return b;
    if (auto b = st->bind(2, applying->version); !b) return b;
    if (auto done = st->run(); !done) return done;
  }
}

}  // namespace shell::sql
