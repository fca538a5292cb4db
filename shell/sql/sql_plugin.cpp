// The SQL plug-in: the page's only way to the application database.
//
//   plugin:sql|load    {db}                  -> db (the name to pass on), opening and migrating it
//   plugin:sql|execute {db, query, values}   -> [rowsAffected, lastInsertId]
//   plugin:sql|select  {db, query, values}   -> [{column: value, …}, …]
//
// Configuration: {"database": "sqlite:<file name>", "preload": ["sqlite:<file name>", …]}.
// Only the URL named by `database` is accepted: it names that file in the application
// configuration directory, and the page can open or create no other file. `preload` lists
// the databases opened and migrated while the application is built.
//
// Statements: `query` may hold several statements; all of them run, and for `execute`
// (or a `select` text of several statements) inside one BEGIN IMMEDIATE transaction, so a
// failure leaves nothing half-written. The page's statements may neither end nor open a
// transaction (BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE), so that a reply always tells
// what was stored, nor reach another file (ATTACH, DETACH, VACUUM, which attaches its
// target): SQLite refuses them with "not authorized", and the plug-in's connections may
// attach no database at all. "$n" (also "?n", ":n", "@n") stands for values[n-1]
// in every statement, whatever order the numbers appear in; a number too large for any
// value is an error; a bare "?" or a named parameter takes the value at its position. Values bind as: string -> TEXT, null -> NULL,
// boolean -> TEXT "true"/"false", number -> REAL, array or object -> its JSON text.
// Columns read as: INTEGER -> integer, REAL -> number, TEXT -> string, NULL -> null,
// BLOB -> array of byte values. Failures answer SQLite's own error text.
//
// Concurrency: each database keeps a small pool of connections; a call takes one for its
// whole run. Writers are serialised by SQLite's lock; every connection waits for it
// (busy timeout) instead of failing while another connection, such as a project listing,
// holds a write transaction.
#include "shell/json_depth.h"
#include "shell/plugins.h"
#include "shell/runtime.h"
#include "shell/sql_migrations.h"
#include "shell/sqlite.h"
#include "shell/utf8.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace shell {
namespace {

constexpr std::string_view kUrlScheme = "sqlite:";
constexpr std::size_t kMaxConnections = 4;

std::string not_allowed(const std::string& url, const std::string& allowed) {
  return "Database URL \"" + url + "\" is not allowed: the application opens only " + allowed;
}

// Whether `url` is "sqlite:" followed by a plain file name (no directory part, no
// in-memory database), so that it can only name a file of the configuration directory.
bool is_file_url(std::string_view url) {
  if (!url.starts_with(kUrlScheme)) return false;
  const std::string_view name = url.substr(kUrlScheme.size());
  return !name.empty() && name != "." && name != ".." && name.front() != ':' &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// ---- one open database and its connections ----

class Database {
 public:
  explicit Database(std::filesystem::path file) : file_(std::move(file)) {}

  // A connection lent for one call; it goes back to the pool when the lease ends.
  class Lease {
   public:
    Lease(Database* db, sqlite::Connection conn) : db_(db), conn_(std::move(conn)) {}
    Lease(Lease&& other) noexcept : db_(std::exchange(other.db_, nullptr)), conn_(std::move(other.conn_)) {}
    Lease(const Lease&) = delete;
    ~Lease() {
      if (db_) db_->give_back(std::move(conn_));
    }
    sqlite::Connection& operator*() { return conn_; }
    sqlite::Connection* operator->() { return &conn_; }

   private:
    Database* db_;
    sqlite::Connection conn_;
  };

  // Adds an already opened connection (the one that created and migrated the file).
  void adopt(sqlite::Connection conn) {
    confine(conn);
    std::lock_guard lock(mu_);
    ++open_;
    idle_.push_back(std::move(conn));
  }

  std::expected<Lease, std::string> acquire() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return !idle_.empty() || open_ < kMaxConnections; });
    if (!idle_.empty()) {
      sqlite::Connection conn = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(conn));
    }
    ++open_;
    lock.unlock();
    auto conn = sqlite::Connection::open(file_, sqlite::OpenOptions{.create = true});
    if (!conn) {
      std::lock_guard relock(mu_);
      --open_;
      cv_.notify_one();
      return std::unexpected(conn.error());
    }
    confine(*conn);
    return Lease(this, std::move(*conn));
  }

 private:
  // The page's connections reach no file but their own: no database can be attached.
  static void confine(sqlite::Connection& conn) { sqlite3_limit(conn.handle(), SQLITE_LIMIT_ATTACHED, 0); }

  void give_back(sqlite::Connection conn) {
    if (conn && conn.in_transaction()) (void)conn.exec("ROLLBACK");
    std::lock_guard lock(mu_);
    if (conn) {
      idle_.push_back(std::move(conn));
    } else {
      --open_;
    }
    cv_.notify_one();
  }

  const std::filesystem::path file_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<sqlite::Connection> idle_;  // guarded by mu_
  std::size_t open_ = 0;                   // guarded by mu_: connections idle or lent
};

// ---- statements ----

// The value number a parameter stands for: "$2", "?2", ":2" and "@2" stand for 2; a bare
// "?" or a named parameter for its own position. A number too large to count stands for
// no value (SIZE_MAX), so it fails as a missing value.
std::size_t parameter_number(const sqlite::Statement& st, int index) {
  std::string name = st.parameter_name(index);
  if (name.size() > 1) {
    const char* digits = name.data() + 1;
    const char* end = name.data() + name.size();
    std::size_t n = 0;
    auto [ptr, ec] = std::from_chars(digits, end, n);
    if (ec == std::errc() && ptr == end) return n;
    if (ec == std::errc::result_out_of_range && std::all_of(digits, end, [](char c) { return c >= '0' && c <= '9'; })) {
      return SIZE_MAX;
    }
  }
  return static_cast<std::size_t>(index);
}

// The page's statements run under this authorizer: it refuses transaction control and
// attaching or detaching a database (VACUUM attaches its target, so it is refused too).
int page_authorizer(void*, int action, const char*, const char*, const char*, const char*) {
  switch (action) {
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    default:
      return SQLITE_OK;
  }
}

// Installs page_authorizer on a connection for the life of the guard; the plug-in's own
// BEGIN and COMMIT run outside it.
class PageStatements {
 public:
  explicit PageStatements(sqlite::Connection& conn) : db_(conn.handle()) {
    sqlite3_set_authorizer(db_, page_authorizer, nullptr);
  }
  ~PageStatements() { sqlite3_set_authorizer(db_, nullptr, nullptr); }
  PageStatements(const PageStatements&) = delete;
  PageStatements& operator=(const PageStatements&) = delete;

 private:
  sqlite3* db_;
};

std::expected<void, std::string> bind_values(sqlite::Statement& st, const Json& values) {
  const int count = st.parameter_count();
  for (int i = 1; i <= count; ++i) {
    const std::size_t n = parameter_number(st, i);
    if (n < 1 || n > values.size()) {
      std::string name = st.parameter_name(i);
      return std::unexpected("wrong number of parameters, parameter " + (name.empty() ? "?" + std::to_string(i) : name) +
                             " requested but have only " + std::to_string(values.size()));
    }
    const Json& v = values[n - 1];
    std::expected<void, std::string> bound;
    if (v.is_null()) {
      bound = st.bind_null(i);
    } else if (v.is_string()) {
      bound = st.bind(i, std::string_view(v.get_ref<const std::string&>()));
    } else if (v.is_boolean()) {
      bound = st.bind(i, std::string_view(v.get<bool>() ? "true" : "false"));
    } else if (v.is_number()) {
      bound = st.bind(i, v.get<double>());
    } else {
      bound = st.bind(i, std::string_view(v.dump(-1, ' ', false, Json::error_handler_t::replace)));
    }
    if (!bound) return bound;
  }
  return {};
}

Json read_row(const sqlite::Statement& st) {
  Json row = Json::object();
  const int columns = st.column_count();
  for (int c = 0; c < columns; ++c) {
    Json value;
    switch (st.column_type(c)) {
      case sqlite::Type::Integer: value = st.column_int64(c); break;
      case sqlite::Type::Real: value = st.column_double(c); break;
      case sqlite::Type::Text: value = utf8_lossy(st.column_text(c)); break;
      case sqlite::Type::Blob: value = Json(st.column_blob(c)); break;
      case sqlite::Type::Null: value = nullptr; break;
    }
    row[utf8_lossy(st.column_name(c))] = std::move(value);
  }
  return row;
}

// Runs every statement of `sql` in turn; rows of statements that return any are appended to
// `rows` when it is given. Stops at the first failure.
std::expected<void, std::string> run_statements(sqlite::Connection& conn, std::string_view sql, const Json& values,
                                                Json* rows) {
  PageStatements guard(conn);
  std::string_view rest = sql;
  while (!rest.empty()) {
    std::string_view tail;
    auto st = conn.prepare(rest, &tail);
    if (!st) return std::unexpected(st.error());
    const bool advanced = tail.size() < rest.size();
    rest = tail;
    if (!*st) {
      if (!advanced) break;
      continue;
    }
    if (auto bound = bind_values(*st, values); !bound) return bound;
    for (;;) {
      auto row = st->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      if (rows) rows->push_back(read_row(*st));
    }
  }
  return {};
}

// True when `sql` holds more than one statement.
bool several_statements(sqlite::Connection& conn, std::string_view sql) {
  std::string_view tail;
  auto st = conn.prepare(sql, &tail);
  if (!st) return false;
  for (char c : tail) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != ';') return true;
  }
  return false;
}

// ---- the plug-in ----

struct Request {
  std::string db;
  std::string query;
  Json values = Json::array();
};

class SqlPlugin final : public Plugin {
 public:
  explicit SqlPlugin(MigrationList migrations) : migrations_(std::move(migrations)) {}

  std::string_view name() const override { return "sql"; }

  std::expected<void, std::string> initialize(const AppHandle& app, const Json& config) override {
    if (!config.is_object() || !config.contains("database") || !config["database"].is_string() ||
        !is_file_url(config["database"].get<std::string>())) {
      return std::unexpected("sql plug-in configuration: database must be \"sqlite:\" followed by a file name");
    }
    allowed_url_ = config["database"].get<std::string>();
    std::vector<std::string> preload;
    if (config.is_object() && config.contains("preload")) {
      const Json& list = config["preload"];
      if (!list.is_array()) return std::unexpected("sql plug-in configuration: preload must be a list of database URLs");
      for (const auto& url : list) {
        if (!url.is_string()) return std::unexpected("sql plug-in configuration: preload must be a list of database URLs");
        preload.push_back(url.get<std::string>());
      }
    }
    // The migration runs on the runtime's blocking pool while the caller (the main thread
    // building the application) waits for it.
    for (const auto& url : preload) {
      std::expected<void, std::string> loaded;
      try {
        loaded = runtime::run_blocking([&] { return load(app, url); }).get();
      } catch (const std::exception& e) {
        loaded = std::unexpected(std::string("failed to join the database preload: ") + e.what());
      }
      if (!loaded) return loaded;
    }
    return {};
  }

  void handle(std::string_view command, Invocation inv) override {
    std::string cmd(command);
    runtime::spawn_blocking([this, cmd = std::move(cmd), inv = std::move(inv)]() mutable {
      CommandResult result;
      try {
        result = run(cmd, inv);
      } catch (const std::exception& e) {
        result = std::unexpected(std::string("Internal error in the sql plug-in: ") + e.what());
      }
      inv.reply(std::move(result));
    });
  }

 private:
  CommandResult run(const std::string& cmd, const Invocation& inv) {
    if (cmd == "load") {
      auto db = text_arg(cmd, inv, "db");
      if (!db) return std::unexpected(db.error());
      if (auto loaded = load(*inv.app, *db); !loaded) return std::unexpected(loaded.error());
      return Json(*db);
    }
    if (cmd == "execute" || cmd == "select") {
      auto request = read_request(cmd, inv);
      if (!request) return std::unexpected(request.error());
      auto database = find(request->db);
      if (!database) return std::unexpected(database.error());
      auto lease = (*database)->acquire();
      if (!lease) return std::unexpected(lease.error());
      sqlite::Connection& conn = **lease;
      if (cmd == "execute") return execute(conn, *request);
      return select(conn, *request);
    }
    return std::unexpected(command_not_found(inv.command.empty() ? "plugin:sql|" + cmd : inv.command));
  }

  static CommandResult execute(sqlite::Connection& conn, const Request& request) {
    const std::int64_t before = conn.total_changes();
    auto ran = conn.transaction([&] { return run_statements(conn, request.query, request.values, nullptr); });
    if (!ran) return std::unexpected(ran.error());
    return Json::array({conn.total_changes() - before, conn.last_insert_rowid()});
  }

  static CommandResult select(sqlite::Connection& conn, const Request& request) {
    Json rows = Json::array();
    std::expected<void, std::string> ran;
    if (several_statements(conn, request.query)) {
      ran = conn.transaction([&] { return run_statements(conn, request.query, request.values, &rows); });
    } else {
      ran = run_statements(conn, request.query, request.values, &rows);
    }
    if (!ran) return std::unexpected(ran.error());
    return rows;
  }

  // Opens `url` unless it is open already: creates the file in write-ahead-log mode when it
  // is missing and applies the migrations registered for it.
  std::expected<void, std::string> load(const AppHandle& app, const std::string& url) {
    if (url != allowed_url_) return std::unexpected(not_allowed(url, allowed_url_));
    std::lock_guard lock(mu_);
    if (open_.contains(url)) return {};

    auto dir = app.base_dir(BaseDirectory::AppConfig);
    if (!dir) return std::unexpected("No App config path was found!");
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec || !std::filesystem::is_directory(*dir, ec)) return std::unexpected("Couldn't create app config dir");

    const std::filesystem::path file = *dir / url.substr(kUrlScheme.size());
    auto conn = sqlite::Connection::open(file, sqlite::OpenOptions{.create = true});
    if (!conn) return std::unexpected("Failed to open database " + url + ": " + conn.error());
    if (auto it = migrations_.find(url); it != migrations_.end()) {
      if (auto migrated = sql::apply_migrations(*conn, it->second); !migrated) {
        return std::unexpected("Failed to migrate database " + url + ": " + migrated.error());
      }
    }
    auto database = std::make_shared<Database>(file);
    database->adopt(std::move(*conn));
    open_.emplace(url, std::move(database));
    return {};
  }

  std::expected<std::shared_ptr<Database>, std::string> find(const std::string& url) {
    if (url != allowed_url_) return std::unexpected(not_allowed(url, allowed_url_));
    std::lock_guard lock(mu_);
    auto it = open_.find(url);
    if (it == open_.end()) return std::unexpected("database " + url + " not loaded");
    return it->second;
  }

  static std::string arg_error(const std::string& cmd, std::string_view key, const std::string& reason) {
    return "invalid args `" + std::string(key) + "` for command `" + cmd + "`: " + reason;
  }

  static std::expected<std::string, std::string> text_arg(const std::string& cmd, const Invocation& inv,
                                                          std::string_view key) {
    if (inv.bytes_payload || !inv.args.is_object() || !inv.args.contains(key)) {
      return std::unexpected(arg_error(cmd, key, "command " + cmd + " missing required key " + std::string(key)));
    }
    const Json& v = inv.args[std::string(key)];
    if (!v.is_string()) return std::unexpected(arg_error(cmd, key, "expected a string"));
    return v.get<std::string>();
  }

  static std::expected<Request, std::string> read_request(const std::string& cmd, const Invocation& inv) {
    Request request;
    auto db = text_arg(cmd, inv, "db");
    if (!db) return std::unexpected(db.error());
    auto query = text_arg(cmd, inv, "query");
    if (!query) return std::unexpected(query.error());
    request.db = std::move(*db);
    request.query = std::move(*query);
    if (inv.args.contains("values") && !inv.args["values"].is_null()) {
      const Json& values = inv.args["values"];
      if (!values.is_array()) return std::unexpected(arg_error(cmd, "values", "expected a sequence"));
      if (nested_deeper_than(values, kMaxArgumentNesting)) {
        return std::unexpected(arg_error(cmd, "values", "nested deeper than " + std::to_string(kMaxArgumentNesting) + " levels"));
      }
      request.values = values;
    }
    return request;
  }

  std::string allowed_url_;  // the configured database; set once by initialize()
  std::mutex mu_;
  MigrationList migrations_;                                   // guarded by mu_
  std::map<std::string, std::shared_ptr<Database>> open_;      // guarded by mu_
};

}  // namespace

std::unique_ptr<Plugin> make_sql_plugin(MigrationList migrations) {
  return std::make_unique<SqlPlugin>(std::move(migrations));
}

}  // namespace shell
