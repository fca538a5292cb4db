/*
 * Wraps SQLite handles in move-only owners and turns its result codes into std::expected values
 * whose error is a message string. A Connection is opened first, and its prepare yields a
 * Statement that keeps a borrowed pointer to the same database handle for error texts. Values are
 * then bound, step advances to a row, and the column readers copy data out of that row. To run a
 * statement again, call reset before binding or stepping.
 */
#include "shell/sqlite.h"

#include <sqlite3.h>

#include <system_error>
#include <utility>

namespace shell::sqlite {

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The old statement is finalized before its pointer is overwritten, or it would leak. The
    // self-check stops an object from finalizing the statement it is about to keep.
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// Takes its text from the result code alone, so it needs no connection; an index outside the
// statement's parameters yields SQLite's generic range message.
std::expected<void, std::string> Statement::check_bind(int rc) {
  if (rc == SQLITE_OK) return {};
  return std::unexpected(std::string(sqlite3_errstr(rc)));
}

std::expected<void, std::string> Statement::bind(int index, std::string_view text) {
  // Parameter indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so
  // the caller's buffer may go away afterwards.
  return check_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

std::expected<void, std::string> Statement::bind_unowned(int index, std::string_view text) {
  // SQLITE_STATIC makes no copy: the bytes behind the view must stay alive and unchanged until
  // this parameter is rebound or the statement is finalized. A reset alone does not end that duty.
  return check_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

std::expected<void, std::string> Statement::bind(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

std::expected<void, std::string> Statement::bind(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}

std::expected<void, std::string> Statement::bind_blob(int index, const void* data, std::size_t size) {
  return check_bind(sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT));
}

std::expected<void, std::string> Statement::bind_null(int index) {
  return check_bind(sqlite3_bind_null(stmt_, index));
}

// An empty optional becomes SQL NULL, while an optional holding text takes the copying overload,
// so the argument need not outlive the call.
std::expected<void, std::string> Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

std::string Statement::parameter_name(int index) const {
  // SQLite gives null for a nameless "?" parameter and for an index out of range; both become an
  // empty string here.
  const char* name = sqlite3_bind_parameter_name(stmt_, index);
  return name ? std::string(name) : std::string();
}

// True means a row is ready to read, false means the statement has finished.
std::expected<bool, std::string> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // With the v2 interface the connection's message describes this statement's failure.
  return std::unexpected(std::string(sqlite3_errmsg(db_)));
}

// Steps to completion and discards any rows. It does not reset, so the caller does that before
// reuse.
std::expected<void, std::string> Statement::run() {
  for (;;) {
    auto more = step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
  }
}

// Bindings survive a reset. The return code is dropped because it repeats the failure that the
// last step already reported.
void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? std::string(name) : std::string();
}

// Column indexes start at 0. Ask for the type before reading the value in another form, since a
// conversion leaves the reported type undefined.
Type Statement::column_type(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return Type::Integer;
    case SQLITE_FLOAT: return Type::Real;
    case SQLITE_TEXT: return Type::Text;
    case SQLITE_BLOB: return Type::Blob;
    default: return Type::Null;
  }
}

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::column_text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  // The size is read after the text call because that call may convert the value, and the count
  // must describe the UTF-8 form: integer 42 gives "42" and size 2. Passing the size also keeps
  // embedded NUL bytes.
  int size = sqlite3_column_bytes(stmt_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)) : std::string();
}

std::vector<std::uint8_t> Statement::column_blob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  // SQL NULL and a zero-length blob both end up as an empty vector; column_type tells them apart.
  if (!data || size <= 0) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

// ---- Connection ----

std::expected<Connection, std::string> Connection::open(const std::filesystem::path& file,
                                                        const OpenOptions& options) {
  // A missing or empty file becomes a new database with this open.
  std::error_code ec;
  // Measured before the open, which may itself create the file. Any error from file_size also
  // counts as new.
  const auto size = std::filesystem::file_size(file, ec);
  const bool is_new = ec || size == 0;

  // NOMUTEX turns off SQLite's per-connection lock, so two threads must not use one connection at
  // the same time.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (options.create) flags |= SQLITE_OPEN_CREATE;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  Connection conn(raw);  // owns the handle even when the open failed
  if (rc != SQLITE_OK) {
    // The handle is null when SQLite could not allocate it, leaving only the code to describe the
    // failure. The message is copied before conn closes the handle.
    std::string text = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    return std::unexpected(text);
  }
  sqlite3_extended_result_codes(raw, 1);
  if (options.busy_timeout_ms > 0) sqlite3_busy_timeout(raw, options.busy_timeout_ms);
  if (options.foreign_keys) {
    // Enforcement is a per-connection setting that the file does not store, so it is requested on
    // each open.
    if (auto done = conn.exec("PRAGMA foreign_keys = ON"); !done) return std::unexpected(done.error());
  }
  if (is_new && options.create && options.wal_on_create) {
    // WAL mode is recorded in the database file, so later opens inherit it and an existing file
    // keeps its own mode.
    if (auto done = conn.exec("PRAGMA journal_mode = WAL"); !done) return std::unexpected(done.error());
  }
  return conn;
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  // close_v2 postpones the real release until the remaining statements are finalized, so a
  // Connection may be destroyed before its Statements.
  if (db_) sqlite3_close_v2(db_);
}

std::expected<void, std::string> Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a view does not guarantee. It runs the statements
  // in turn and stops at the first failure.
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string error = message ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return std::unexpected(error);
}

// Compiles only the first statement in sql. For "SELECT 1; SELECT 2" used is 9 and tail becomes "
// SELECT 2", a view into the caller's buffer. Blank or comment-only input succeeds with a null
// statement, and tail is left untouched on failure.
std::expected<Statement, std::string> Connection::prepare(std::string_view sql, std::string_view* tail) {
  sqlite3_stmt* stmt = nullptr;
  const char* rest = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &rest);
  if (rc != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    return std::unexpected(std::string(sqlite3_errmsg(db_)));
  }
  if (tail) {
    std::size_t used = rest ? static_cast<std::size_t>(rest - sql.data()) : sql.size();
    *tail = sql.substr(used);
  }
  return Statement(db_, stmt);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Connection::total_changes() const { return sqlite3_total_changes64(db_); }

// Autocommit is off between BEGIN and its COMMIT or ROLLBACK, so zero means a transaction is open.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::string Connection::error_message() const { return db_ ? sqlite3_errmsg(db_) : "no connection"; }

}  // namespace shell::sqlite
