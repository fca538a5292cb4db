// The SQL plug-in's page commands: which database may be opened, how values bind and read,
// multi-statement atomicity, SQLite's error texts, and waiting for another writer's lock.
#include "sql_test_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

using namespace sql_test;
using shell::Json;

// Drives the plug-in through its command interface: the helpers build an Invocation, pass it to
// handle() and block until its reply arrives, so the checks see the JSON result or error text that
// a page would get. The SqlPlugin fixture gives its tests a new directory and a plug-in
// initialised with preload, so the database is open and migrated before the body runs. The
// SqlPluginSetup tests make their own plug-in because initialisation and loading are what they
// check. Stored effects are read back with a later select through the same plug-in.
class SqlPlugin : public testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on a ready
  // plug-in.
  void SetUp() override {
    plugin = f.make();
    auto ready = plugin->initialize(*f.app, Fixture::preload());
    ASSERT_TRUE(ready.has_value()) << ready.error();
  }
  // Declared before the plug-in so that it is destroyed after it: the plug-in goes first, then the
  // directory holding its database is removed.
  Fixture f;
  std::unique_ptr<shell::Plugin> plugin;
};

TEST(SqlPluginSetup, LoadAcceptsOnlyTheApplicationDatabase) {
  Fixture f;
  auto plugin = f.make();
  ASSERT_TRUE(plugin->initialize(*f.app, Fixture::config()).has_value());
  EXPECT_FALSE(std::filesystem::exists(f.db_file())) << "no preload configured, nothing opened";

  // The URL must match exactly. The list varies the file name, adds a parent or absolute path,
  // appends one space, asks for an in-memory database and uses another scheme.
  for (const char* url : {"sqlite:other.db", "sqlite:../tovrin_zaza.db", "sqlite:/tmp/tovrin_zaza.db",
                          "sqlite:tovrin_zaza.db ", "sqlite::memory:", "postgres://localhost/x"}) {
    auto r = call(*plugin, f.app, "load", {{"db", url}});
    ASSERT_FALSE(r.has_value()) << url;
    EXPECT_EQ(r.error(), std::string("Database URL \"") + url +
                             "\" is not allowed: the application opens only sqlite:tovrin_zaza.db");
    // The other commands must refuse the URL too, not just load.
    auto e = call(*plugin, f.app, "execute", {{"db", url}, {"query", "SELECT 1"}, {"values", Json::array()}});
    ASSERT_FALSE(e.has_value());
  }
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "config" / "other.db"));

  // The URL is allowed here but not yet loaded, which gives a different error; a select does not
  // open the database by itself.
  auto before = call(*plugin, f.app, "select", {{"db", kUrl}, {"query", "SELECT 1"}, {"values", Json::array()}});
  ASSERT_FALSE(before.has_value());
  EXPECT_EQ(before.error(), "database sqlite:tovrin_zaza.db not loaded");

  auto loaded = call(*plugin, f.app, "load", {{"db", kUrl}});
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(*loaded, Json(kUrl));
  EXPECT_TRUE(std::filesystem::exists(f.db_file()));
  EXPECT_TRUE(call(*plugin, f.app, "load", {{"db", kUrl}}).has_value()) << "a second load is harmless";
}

TEST(SqlPluginSetup, TheDatabaseNameComesFromTheConfiguration) {
  Fixture f;
  // These cover a null configuration, a missing key, a value that is not a string, a missing
  // prefix, nothing after the prefix, two names with a path in them, and the in-memory name. All
  // of them get the same message.
  for (const Json& config : {Json(), Json::object(), Json{{"database", 7}}, Json{{"database", "other.db"}},
                             Json{{"database", "sqlite:"}}, Json{{"database", "sqlite:../x.db"}},
                             Json{{"database", "sqlite:a/b.db"}}, Json{{"database", "sqlite::memory:"}}}) {
    auto r = f.make()->initialize(*f.app, config);
    ASSERT_FALSE(r.has_value()) << config.dump();
    EXPECT_EQ(r.error(), "sql plug-in configuration: database must be \"sqlite:\" followed by a file name");
  }

  auto plugin = f.make();
  // With another name configured, the usual URL is refused in its turn, so the allowed name is not
  // built into the plug-in. The fixture's migrations are listed under kUrl, and loading other.db
  // succeeds without any of its own.
  ASSERT_TRUE(plugin->initialize(*f.app, {{"database", "sqlite:other.db"}}).has_value());
  auto app_db = call(*plugin, f.app, "load", {{"db", kUrl}});
  ASSERT_FALSE(app_db.has_value());
  EXPECT_EQ(app_db.error(), "Database URL \"sqlite:tovrin_zaza.db\" is not allowed: the application opens only sqlite:other.db");
  auto other = call(*plugin, f.app, "load", {{"db", "sqlite:other.db"}});
  ASSERT_TRUE(other.has_value()) << other.error();
  EXPECT_TRUE(std::filesystem::exists(f.dir.path() / "config" / "other.db"));
}

TEST(SqlPluginSetup, NewDatabaseIsInWalModeAndConfigDirIsCreated) {
  Fixture f;
  // The temporary directory starts without config, so the plug-in must have created it for the
  // queries below to work.
  ASSERT_FALSE(std::filesystem::exists(f.dir.path() / "config"));
  auto plugin = f.make();
  ASSERT_TRUE(plugin->initialize(*f.app, Fixture::preload()).has_value());
  auto rows = select(*plugin, f.app, "PRAGMA journal_mode");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  EXPECT_EQ((*rows)[0]["journal_mode"], "wal");
  // WAL mode is stored in the database file, but foreign key enforcement is a setting of each
  // connection, so it has to be asked through the plug-in and not through a raw connection.
  auto fk = select(*plugin, f.app, "PRAGMA foreign_keys");
  ASSERT_TRUE(fk.has_value());
  EXPECT_EQ((*fk)[0]["foreign_keys"], 1);
}

TEST(SqlPluginSetup, AnEmptyFileInPlaceOfTheDatabaseBecomesANewDatabase) {
  Fixture f;
  // The file can only be placed beforehand if its directory exists. The stream in the next block
  // closes at once and leaves zero bytes, which SQLite accepts as an empty database.
  std::filesystem::create_directories(f.db_file().parent_path());
  { std::ofstream(f.db_file()); }
  auto plugin = f.make();
  ASSERT_TRUE(plugin->initialize(*f.app, Fixture::preload()).has_value());
  auto rows = select(*plugin, f.app, "PRAGMA journal_mode");
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ((*rows)[0]["journal_mode"], "wal");
}

TEST(SqlPluginSetup, UnresolvableConfigDirectoryFailsInitialisation) {
  TempDir dir;
  std::filesystem::path blocker = dir.path() / "file";
  { std::ofstream(blocker) << "x"; }
  // A regular file stands where a parent directory is needed, so creating config below it fails
  // whatever permissions the test runs with.
  auto app = std::make_shared<shell::FixedAppHandle>(blocker / "config", dir.path(), dir.path());
  auto result = shell::make_sql_plugin(fixture_migrations())->initialize(*app, Fixture::preload());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Couldn't create app config dir");
}

TEST_F(SqlPlugin, ParametersBindByTheirNumberNotByAppearance) {
  // SQLite numbers $-style parameters by first appearance, so $2 gets index 1 here. Binding values
  // by that index would put "a" in first; following the written number gives "b".
  auto rows = select(*plugin, f.app, "SELECT $2 AS first, $1 AS second", {"a", "b"});
  ASSERT_TRUE(rows.has_value()) << rows.error();
  EXPECT_EQ(*rows, Json::parse(R"([{"first":"b","second":"a"}])"));

  // The same number in both statements of one text stands for the same value.
  ASSERT_TRUE(execute(*plugin, f.app,
                      "INSERT INTO parents (id, url) VALUES ($2, $1);"
                      "INSERT INTO children (id, parent_id) VALUES ($1, $2);",
                      {"u", "p"})
                  .has_value());
  // $1 is "u" and $2 is "p", so the parent is (p, u) and the child is (u, p). Binding the first
  // statement by appearance would store parent "u", and the child's reference to "p" would then
  // fail.
  auto child = select(*plugin, f.app, "SELECT id, parent_id FROM children");
  EXPECT_EQ(*child, Json::parse(R"([{"id":"u","parent_id":"p"}])"));

  // The other numbered forms follow the number too; a bare "?" takes its position.
  const std::pair<const char*, const char*> forms[] = {
      {"SELECT ?2 AS x, ?1 AS y", R"([{"x":"b","y":"a"}])"},
      {"SELECT :2 AS x, @1 AS y", R"([{"x":"b","y":"a"}])"},
      {"SELECT ? AS x, ? AS y", R"([{"x":"a","y":"b"}])"},
  };
  for (const auto& [sql, expected] : forms) {
    auto r = select(*plugin, f.app, sql, {"a", "b"});
    ASSERT_TRUE(r.has_value()) << sql << ": " << r.error();
    // Comparing the dumped text checks the order of the columns as well as their values.
    EXPECT_EQ(r->dump(), expected) << sql;
  }

  // The error repeats the parameter as written and the number of values given, here one.
  auto few = select(*plugin, f.app, "SELECT $3", {"a"});
  ASSERT_FALSE(few.has_value());
  EXPECT_EQ(few.error(), "wrong number of parameters, parameter $3 requested but have only 1");
  // A number too large to count is no value either, never the first one.
  for (const char* huge : {"$99999999999999999999", ":99999999999999999999999999", "@18446744073709551616"}) {
    // The last of these is 2 to the power 64, which would wrap to 0 in an unchecked 64-bit
    // counter; the error must quote the digits unchanged.
    auto r = select(*plugin, f.app, std::string("SELECT ") + huge + " AS v", {"a"});
    ASSERT_FALSE(r.has_value()) << huge << " bound to " << r->dump();
    EXPECT_EQ(r.error(), std::string("wrong number of parameters, parameter ") + huge + " requested but have only 1");
  }
}

TEST_F(SqlPlugin, ValuesBindAndReadBackByStorageClass) {
  struct Case {
    Json value;
    const char* type;
    Json read;
  };
  // Strings bind as text, and null as NULL. Booleans, arrays and objects bind as their JSON text
  // and come back as strings. Numbers bind as REAL even when whole, so 2 reads back as 2.0.
  const Case cases[] = {
      {"text", "text", "text"},
      {nullptr, "null", nullptr},
      {true, "text", "true"},
      {false, "text", "false"},
      {2, "real", 2.0},
      {1.5, "real", 1.5},
      {Json::array({1, "x"}), "text", R"([1,"x"])"},
      {Json{{"k", 1}}, "text", R"({"k":1})"},
  };
  for (const auto& c : cases) {
    // A bound parameter has no column affinity, so typeof reports the storage class the plug-in
    // chose without any conversion by a table.
    auto rows = select(*plugin, f.app, "SELECT typeof($1) AS t, $1 AS v", {c.value});
    ASSERT_TRUE(rows.has_value()) << rows.error();
    EXPECT_EQ((*rows)[0]["t"], c.type) << c.value.dump();
    EXPECT_EQ((*rows)[0]["v"], c.read) << c.value.dump();
  }
  // Literals reach the storage classes that binding does not produce in the cases above: INTEGER
  // stays an integer, and a BLOB reads as an array of byte values, so X'0102FF' gives [1,2,255].
  auto typed = select(*plugin, f.app, "SELECT 7 AS i, 0 AS zero, X'0102FF' AS b, NULL AS n, 'é' AS s");
  ASSERT_TRUE(typed.has_value());
  EXPECT_EQ(*typed, Json::parse(R"([{"i":7,"zero":0,"b":[1,2,255],"n":null,"s":"é"}])"));
  // A numeric comparison alone could accept 7.0 for 7, so the JSON type is checked separately.
  EXPECT_TRUE((*typed)[0]["i"].is_number_integer());

  // A row keeps its columns in the statement's order; a repeated name keeps its first place
  // and the last value.
  auto ordered = select(*plugin, f.app, "SELECT 2 AS b, 1 AS a, 3 AS b");
  ASSERT_TRUE(ordered.has_value());
  EXPECT_EQ(ordered->dump(), R"([{"b":3,"a":1}])");
}

TEST_F(SqlPlugin, ExecuteAnswersRowsAffectedAndLastInsertId) {
  auto first = execute(*plugin, f.app, "INSERT INTO items (id, value) VALUES ($1, 1), ($2, 2)", {"a", "b"});
  ASSERT_TRUE(first.has_value()) << first.error();
  // The reply is rows affected, then last insert id. The table was empty and its key is text, so
  // SQLite gives the two rows the implicit rowids 1 and 2, and the last one is 2.
  EXPECT_EQ(*first, Json::array({2, 2}));
  auto updated = execute(*plugin, f.app, "UPDATE items SET value = 3");
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ((*updated)[0], 2);
  // Matching no row is a success with a count of 0, not an error, and the count of the previous
  // statement must not leak through.
  auto none = execute(*plugin, f.app, "UPDATE items SET value = 3 WHERE id = 'missing'");
  EXPECT_EQ((*none)[0], 0);
}

TEST_F(SqlPlugin, SeveralStatementsLeaveAllRowsOrNone) {
  // Both statements share one list of values: $1 is the id in each, $2 is the parent's url and $3
  // is the child's reference.
  const std::string two =
      "INSERT INTO parents (id, url) VALUES ($1, $2);\n"
      "INSERT INTO children (id, parent_id) VALUES ($1, $3);";
  ASSERT_TRUE(execute(*plugin, f.app, two, {"c1", "https://a", "c1"}).has_value());
  auto rows = select(*plugin, f.app, "SELECT (SELECT COUNT(*) FROM parents) AS p, (SELECT COUNT(*) FROM children) AS c");
  EXPECT_EQ(*rows, Json::parse(R"([{"p":1,"c":1}])"));

  // The second statement fails (no such parent): the first one's row must not stay.
  auto failed = execute(*plugin, f.app, two, {"c2", "https://b", "missing"});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "FOREIGN KEY constraint failed");
  // The counts are still 1 and 1; a count of 2 parents would mean that row c2 had survived the
  // failure.
  rows = select(*plugin, f.app, "SELECT (SELECT COUNT(*) FROM parents) AS p, (SELECT COUNT(*) FROM children) AS c");
  EXPECT_EQ(*rows, Json::parse(R"([{"p":1,"c":1}])"));

  // A statement that does not even compile stops the text as well.
  auto broken = execute(*plugin, f.app, "INSERT INTO items (id) VALUES ('x'); INSERT INTO nowhere VALUES (1);");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error(), "no such table: nowhere");
  // The insert of 'x' is valid by itself, so an empty table shows that the later compile error
  // undid it or kept it from running.
  EXPECT_EQ(*select(*plugin, f.app, "SELECT COUNT(*) AS n FROM items"), Json::parse(R"([{"n":0}])"));

  // Blank text and comments after the last statement are fine.
  EXPECT_TRUE(execute(*plugin, f.app, "INSERT INTO items (id) VALUES ('y');  -- done\n  ").has_value());
}

TEST_F(SqlPlugin, ConstraintFailuresAnswerSqliteText) {
  // The first two cases collide with this row, one on its url and the other on its id.
  ASSERT_TRUE(execute(*plugin, f.app, "INSERT INTO parents (id, url) VALUES ('p', 'https://x')").has_value());
  struct Case {
    const char* sql;
    const char* error;
  };
  // The error is SQLite's message alone, with no prefix from the plug-in, and it names the column
  // where SQLite does.
  const Case cases[] = {
      {"INSERT INTO parents (id, url) VALUES ('q', 'https://x')", "UNIQUE constraint failed: parents.url"},
      {"INSERT INTO parents (id, url) VALUES ('p', 'https://y')", "UNIQUE constraint failed: parents.id"},
      {"INSERT INTO parents (id, url) VALUES ('r', NULL)", "NOT NULL constraint failed: parents.url"},
      {"INSERT INTO children (id, parent_id) VALUES ('c', 'nobody')", "FOREIGN KEY constraint failed"},
      {"SELEC 1", "near \"SELEC\": syntax error"},
  };
  for (const auto& c : cases) {
    auto r = execute(*plugin, f.app, c.sql);
    ASSERT_FALSE(r.has_value()) << c.sql;
    EXPECT_EQ(r.error(), c.error);
  }
  // ON DELETE CASCADE works because foreign keys are on for the plug-in's connections.
  ASSERT_TRUE(execute(*plugin, f.app, "INSERT INTO children (id, parent_id) VALUES ('c', 'p')").has_value());
  ASSERT_TRUE(execute(*plugin, f.app, "DELETE FROM parents WHERE id = 'p'").has_value());
  EXPECT_EQ(*select(*plugin, f.app, "SELECT COUNT(*) AS n FROM children"), Json::parse(R"([{"n":0}])"));
}

TEST_F(SqlPlugin, WriterWaitsForAnotherConnectionsWriteTransaction) {
  auto other = shell::sqlite::Connection::open(f.db_file());
  ASSERT_TRUE(other.has_value());
  // IMMEDIATE takes the write lock right away, and the open transaction keeps it until the other
  // thread commits.
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE; INSERT INTO items (id) VALUES ('held');").has_value());
  // The commit needs its own thread because execute blocks this one until the lock is free or
  // waiting fails.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    (void)other->exec("COMMIT");
  });
  auto r = execute(*plugin, f.app, "INSERT INTO items (id) VALUES ('waited')");
  // Join before the assertion: a fatal assertion returns from the test, and destroying a thread
  // that is still joinable ends the process.
  release.join();
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*select(*plugin, f.app, "SELECT id FROM items ORDER BY id"),
            Json::parse(R"([{"id":"held"},{"id":"waited"}])"));
}

TEST_F(SqlPlugin, ConcurrentCallsAllGetTheirReply) {
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 16; ++i) {
    // i is captured by value because the loop changes it while threads run; the rest may be
    // references since the threads are joined before those objects die. Distinct ids keep the
    // inserts from colliding on the primary key.
    threads.emplace_back([&, i] {
      auto r = execute(*plugin, f.app, "INSERT INTO items (id, value) VALUES ($1, $2)", {std::to_string(i), i});
      if (r) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 16);
  EXPECT_EQ(*select(*plugin, f.app, "SELECT COUNT(*) AS n FROM items"), Json::parse(R"([{"n":16}])"));
}

TEST_F(SqlPlugin, MalformedRequestsAreRefused) {
  // The database is named properly, so the missing query is what gets reported.
  auto no_query = call(*plugin, f.app, "execute", {{"db", kUrl}});
  ASSERT_FALSE(no_query.has_value());
  EXPECT_EQ(no_query.error(), "invalid args `query` for command `execute`: command execute missing required key query");
  auto bad_values = call(*plugin, f.app, "select", {{"db", kUrl}, {"query", "SELECT 1"}, {"values", "x"}});
  ASSERT_FALSE(bad_values.has_value());
  EXPECT_EQ(bad_values.error(), "invalid args `values` for command `select`: expected a sequence");
  // The error gives the full command name with its plug-in prefix, although handle() receives only
  // "close".
  auto unknown = call(*plugin, f.app, "close", {{"db", kUrl}});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "Command plugin:sql|close not found");
}

// The page's text runs in the plug-in's one transaction and on the one database file:
// statements that would end or open a transaction, attach another file or copy the
// database out are refused before anything runs, so the reply tells what was stored.
TEST_F(SqlPlugin, PageTextCannotLeaveItsTransactionOrReachAnotherFile) {
  ASSERT_TRUE(execute(*plugin, f.app, "INSERT INTO items (id) VALUES ('d0')").has_value());
  const std::string other = (f.dir.path() / "other.db").string();
  const std::string copy = (f.dir.path() / "copy.db").string();
  // Cases that leave out the third value expect SQLite's usual refusal.
  struct Case {
    const char* command;
    std::string sql;
    const char* error = "not authorized";  // SQLite's refusal
  };
  // Had the first case's COMMIT run, d1 would be stored while the duplicate d0 still made the
  // reply an error. VACUUM gives two texts: execute already has a transaction open and SQLite
  // objects to that, while under select the refusal of authorisation is what shows.
  const Case cases[] = {
      {"execute", "INSERT INTO items (id) VALUES ('d1'); COMMIT; INSERT INTO items (id) VALUES ('d0')"},
      {"execute", "INSERT INTO items (id) VALUES ('d1'); ROLLBACK; INSERT INTO items (id) VALUES ('d2')"},
      {"execute", "INSERT INTO items (id) VALUES ('d1'); END; INSERT INTO items (id) VALUES ('d2')"},
      {"select", "INSERT INTO items (id) VALUES ('d1'); COMMIT; SELECT 1"},
      {"select", "COMMIT"},
      {"select", "BEGIN; INSERT INTO items (id) VALUES ('d1')"},
      {"execute", "SAVEPOINT s; INSERT INTO items (id) VALUES ('d1'); RELEASE s"},
      {"execute", "INSERT INTO items (id) VALUES ('d1'); ROLLBACK TO s"},
      {"select", "ATTACH DATABASE '" + other + "' AS other"},
      {"execute", "ATTACH DATABASE '" + other + "' AS other; CREATE TABLE other.t (x)"},
      {"execute", "DETACH DATABASE main"},
      {"select", "VACUUM INTO '" + copy + "'", "authorization denied"},
      {"execute", "VACUUM INTO '" + copy + "'", "cannot VACUUM from within a transaction"},
  };
  for (const auto& c : cases) {
    auto r = call(*plugin, f.app, c.command, {{"db", kUrl}, {"query", c.sql}, {"values", Json::array()}});
    ASSERT_FALSE(r.has_value()) << c.command << " " << c.sql << " answered " << r->dump();
    EXPECT_EQ(r.error(), c.error) << c.sql;
    // Checked after every case: only d0 may remain, and the query succeeding shows that the
    // refused text has not left the plug-in unusable.
    EXPECT_EQ(*select(*plugin, f.app, "SELECT id FROM items ORDER BY id"), Json::parse(R"([{"id":"d0"}])")) << c.sql;
  }
  // ATTACH and VACUUM INTO would both create their target file, so a missing file shows that
  // neither took effect.
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_FALSE(std::filesystem::exists(copy));
  // The plug-in's own transactions still work.
  ASSERT_TRUE(execute(*plugin, f.app, "INSERT INTO items (id) VALUES ('d1'); INSERT INTO items (id) VALUES ('d2')").has_value());
  // The three rows are d0 from the start plus d1 and d2 from the line above.
  EXPECT_EQ(*select(*plugin, f.app, "SELECT COUNT(*) AS n FROM items"), Json::parse(R"([{"n":3}])"));
}

// Values nested far deeper than any real call are refused before they are copied, instead
// of overflowing the stack of the thread that reads the request.
TEST_F(SqlPlugin, DeeplyNestedValuesAreRefused) {
  // Builds the value from the inside out in a loop, so the depth costs no stack: nested(1) is []
  // and nested(3) is [[[]]]. Moving each level avoids copying everything inside it.
  auto nested = [](std::size_t depth) {
    Json v = Json::array();
    for (std::size_t i = 1; i < depth; ++i) {
      Json outer = Json::array();
      outer.push_back(std::move(v));
      v = std::move(outer);
    }
    return v;
  };
  Json args = {{"db", kUrl}, {"query", "SELECT $1 AS v"}};
  // The deep value is moved in, and args is moved into the call, because a recursive copy of
  // 200,000 levels could exhaust the test's own stack.
  args["values"] = nested(200'000);
  auto deep = call(*plugin, f.app, "select", std::move(args));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), "invalid args `values` for command `select`: nested deeper than 512 levels");

  // At the bound a value still binds (as its JSON text).
  Json fits = {{"db", kUrl}, {"query", "SELECT length($1) AS n"}};
  fits["values"] = Json::array();
  // The values array is itself one level, so 511 more inside it make exactly 512.
  fits["values"].push_back(nested(511));
  auto ok = call(*plugin, f.app, "select", std::move(fits));
  ASSERT_TRUE(ok.has_value()) << ok.error();
  // The JSON text is 511 opening and 511 closing brackets, 1022 characters in all.
  EXPECT_EQ(*ok, Json::parse(R"([{"n":1022}])"));
}

}  // namespace
