// SQLite FTS5 in the side-by-side benchmark (see driver_common.h for the protocol).
//
// A contentless FTS5 table (title, body) with the unicode61 tokenizer keeping diacritics
// (lower-case, split on what is not a letter or digit) beside a plain table of each document's
// path and title under the same rowid, as the other engines store only path and title; filled
// in one transaction, ranked by bm25(). The query classes in FTS5's syntax, each word over both
// columns:
//   one "w"   or, question "a" OR "b" …   and "a" AND "b"   phrase "a b"   prefix "pre" *
//   phrase2   NEAR("a" "b", 2): FTS5 has no ordered slop, so this one also matches "b … a"
//   fuzzy     not supported
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver_common.h"

namespace {

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "fts5_driver: %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

std::string quoted(const std::string& w) { return "\"" + w + "\""; }

std::string match_text(const peers::Query& q) {
  const auto& w = q.words;
  if (q.cls == "one") return quoted(w[0]);
  if (q.cls == "or" || q.cls == "question" || q.cls == "and") {
    std::string s;
    for (size_t i = 0; i < w.size(); ++i) s += (i ? (q.cls == "and" ? " AND " : " OR ") : "") + quoted(w[i]);
    return s;
  }
  if (q.cls == "phrase") return "\"" + w[0] + " " + w[1] + "\"";
  if (q.cls == "phrase2") return "NEAR(" + quoted(w[0]) + " " + quoted(w[1]) + ", 2)";
  if (q.cls == "prefix") return quoted(w[0]) + " *";
  return {};
}

int build(const std::string& docs_file, const std::string& dir) {
  size_t bytes = 0;
  auto docs = peers::read_docs(docs_file, bytes);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const double cpu0 = peers::cpu_seconds();
  const auto t0 = peers::Clock::now();
  sqlite3* db = nullptr;
  check(sqlite3_open((dir + "/index.db").c_str(), &db), db, "open");
  check(sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                     "CREATE VIRTUAL TABLE docs USING fts5(title, body, content = '',"
                     " tokenize = 'unicode61 remove_diacritics 0');"
                     "CREATE TABLE meta (id INTEGER PRIMARY KEY, path TEXT, title TEXT); BEGIN;",
                     nullptr, nullptr, nullptr),
        db, "create");
  sqlite3_stmt *ins = nullptr, *meta = nullptr;
  check(sqlite3_prepare_v2(db, "INSERT INTO docs (rowid, title, body) VALUES (?, ?, ?)", -1, &ins, nullptr), db, "prepare");
  check(sqlite3_prepare_v2(db, "INSERT INTO meta (id, path, title) VALUES (?, ?, ?)", -1, &meta, nullptr), db, "prepare");
  int64_t id = 0;
  for (const auto& d : docs) {
    ++id;
    sqlite3_bind_int64(ins, 1, id);
    sqlite3_bind_text(ins, 2, d.title.data(), static_cast<int>(d.title.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 3, d.body.data(), static_cast<int>(d.body.size()), SQLITE_STATIC);
    check(sqlite3_step(ins), db, "insert");
    sqlite3_reset(ins);
    sqlite3_bind_int64(meta, 1, id);
    sqlite3_bind_text(meta, 2, d.path.data(), static_cast<int>(d.path.size()), SQLITE_STATIC);
    sqlite3_bind_text(meta, 3, d.title.data(), static_cast<int>(d.title.size()), SQLITE_STATIC);
    check(sqlite3_step(meta), db, "insert");
    sqlite3_reset(meta);
  }
  sqlite3_finalize(ins);
  sqlite3_finalize(meta);
  check(sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
  peers::print_build(std::chrono::duration<double>(peers::Clock::now() - t0).count(), peers::cpu_seconds() - cpu0, bytes,
                     docs.size());
  return 0;
}

int search(const std::string& dir, const std::string& queries_file, const std::string& out_file, int reps) {
  sqlite3* db = nullptr;
  check(sqlite3_open_v2((dir + "/index.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
  sqlite3_stmt *rank = nullptr, *stored = nullptr;
  check(sqlite3_prepare_v2(db, "SELECT rowid FROM docs WHERE docs MATCH ? ORDER BY bm25(docs) LIMIT 15", -1, &rank, nullptr), db,
        "prepare");
  check(sqlite3_prepare_v2(db, "SELECT meta.path, meta.title FROM (SELECT rowid AS id, bm25(docs) AS r FROM docs"
                           " WHERE docs MATCH ? ORDER BY r LIMIT 15) AS top CROSS JOIN meta ON meta.id = top.id"
                           " ORDER BY top.r", -1, &stored,
                           nullptr),
        db, "prepare");
  std::FILE* out = std::fopen(out_file.c_str(), "w");
  for (const auto& q : peers::read_queries(queries_file)) {
    const std::string m = match_text(q);
    if (m.empty()) {
      peers::write_result(out, q, 0, 0, {}, false);
      continue;
    }
    peers::time_query(
        out, q, reps,
        [&] {
          sqlite3_bind_text(rank, 1, m.c_str(), -1, SQLITE_STATIC);
          int64_t sum = 0;
          while (sqlite3_step(rank) == SQLITE_ROW) sum += sqlite3_column_int64(rank, 0);
          sqlite3_reset(rank);
          return sum;
        },
        [&] {
          std::vector<std::string> hits;
          sqlite3_bind_text(stored, 1, m.c_str(), -1, SQLITE_STATIC);
          while (sqlite3_step(stored) == SQLITE_ROW) {
            hits.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stored, 0)));
            (void)sqlite3_column_text(stored, 1);
          }
          sqlite3_reset(stored);
          return hits;
        });
  }
  std::fclose(out);
  sqlite3_finalize(rank);
  sqlite3_finalize(stored);
  sqlite3_close(db);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return peers::run_driver("fts5_driver", argc, argv, build, search); }
