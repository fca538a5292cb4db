// A thin, owning C++ face over one SQLite connection and its prepared statements: what the
// SQL plug-in and the back end's own database access share, so that opening, pragmas,
// binding and stepping are written once.
//
// Every failure is a value: the text is SQLite's own error message (sqlite3_errmsg) for the
// connection, e.g. "UNIQUE constraint failed: docs_repos.url" or "database is locked".
//
// Thread safety: a Connection and its Statements belong to one thread at a time: connections
// are opened without a mutex of their own, and two callers sharing one would interleave
// their transactions anyway. Distinct connections may be used concurrently.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace shell::sqlite {

// How long a connection waits for a lock held by another connection before a statement
// fails with "database is locked". A project listing holds its write transaction while it
// writes a whole directory's rows, so writers must be patient.
inline constexpr int kDefaultBusyTimeoutMs = 30'000;

struct OpenOptions {
  bool create = false;           // create the file when it does not exist
  bool wal_on_create = true;     // a new (missing or empty) file is switched to journal_mode=WAL
  bool foreign_keys = true;      // PRAGMA foreign_keys = ON
  int busy_timeout_ms = kDefaultBusyTimeoutMs;
};

// The storage class of a column value as read.
enum class Type { Integer, Real, Text, Blob, Null };

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // False for a statement made from text holding only blanks or comments.
  explicit operator bool() const { return stmt_ != nullptr; }

  // Binding; `index` counts from 1. Each fails with SQLite's text (e.g. "column index out of range").
  std::expected<void, std::string> bind(int index, std::string_view text);
  // Binds text without copying it: the bytes must stay unchanged until the statement is
  // reset and re-bound, or finalised. For loops that bind many rows from memory they own.
  std::expected<void, std::string> bind_unowned(int index, std::string_view text);
  std::expected<void, std::string> bind(int index, std::int64_t value);
  std::expected<void, std::string> bind(int index, double value);
  std::expected<void, std::string> bind_blob(int index, const void* data, std::size_t size);
  std::expected<void, std::string> bind_null(int index);
  // Binds text, or NULL when `text` is empty-optional.
  std::expected<void, std::string> bind(int index, const std::optional<std::string>& text);

  int parameter_count() const;
  // The parameter's name as written ("$2", ":id", "?3"), or empty for a bare "?".
  std::string parameter_name(int index) const;

  // Runs one step: true when a row is ready, false when the statement is done.
  std::expected<bool, std::string> step();
  // Steps until done, ignoring rows.
  std::expected<void, std::string> run();
  // Makes the statement ready to run again; bindings stay.
  void reset();

  int column_count() const;
  std::string column_name(int column) const;
  Type column_type(int column) const;
  std::int64_t column_int64(int column) const;
  double column_double(int column) const;
  std::string column_text(int column) const;
  std::vector<std::uint8_t> column_blob(int column) const;
  bool column_is_null(int column) const { return column_type(column) == Type::Null; }

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  std::expected<void, std::string> check_bind(int rc);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
 public:
  // Opens `file` with `options`. Fails with SQLite's text ("unable to open database file").
  static std::expected<Connection, std::string> open(const std::filesystem::path& file,
                                                     const OpenOptions& options = {});

  Connection() = default;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  explicit operator bool() const { return db_ != nullptr; }

  // Runs every statement of `sql` with no parameters (sqlite3_exec).
  std::expected<void, std::string> exec(std::string_view sql);

  // Prepares the first statement of `sql`. When `tail` is given it receives the rest of the
  // text after that statement, so a caller can walk a text of several statements. The
  // result is empty (operator bool false) when the text holds only blanks or comments.
  std::expected<Statement, std::string> prepare(std::string_view sql, std::string_view* tail = nullptr);

  // Runs `body` inside BEGIN IMMEDIATE … COMMIT; rolls back when it (or the commit) fails.
  template <typename F>
  auto transaction(F&& body) -> decltype(body());

  std::int64_t last_insert_rowid() const;
  // Rows changed, inserted or deleted by every statement since the connection opened.
  std::int64_t total_changes() const;
  bool in_transaction() const;
  std::string error_message() const;

  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

template <typename F>
auto Connection::transaction(F&& body) -> decltype(body()) {
  if (auto begun = exec("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
  auto result = body();
  if (!result) {
    if (in_transaction()) (void)exec("ROLLBACK");
    return result;
  }
  if (auto committed = exec("COMMIT"); !committed) {
    if (in_transaction()) (void)exec("ROLLBACK");
    return std::unexpected(committed.error());
  }
  return result;
}

}  // namespace shell::sqlite
