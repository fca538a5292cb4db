// The application database as start-up leaves it: the exact schema text, the ten tables and
// three indexes, write-ahead-log mode, one bookkeeping row, and foreign keys enforced on the
// back end's own connections.
#include "base/database.h"
#include "base/schema.h"
#include "shell/plugins.h"
#include "shell/sql_migrations.h"
#include "tests/driver/driver.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using tovrin_zaza_lib::db::open_database;

// Two lower-case digits per byte, high half first: 0x1b gives "1b". kSchemaSha384 is written the
// same way, so the two compare as plain text.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Runs a query and returns the first column of its rows as text, which is why the queries below
// join several columns with || into one. If the statement cannot be prepared, the failure is
// recorded, the loop is skipped and the list is empty.
std::vector<std::string> column(tovrin_zaza_lib::db::Database& db, const std::string& sql) {
  auto st = db.prepare(sql);
  EXPECT_TRUE(st.has_value()) << (st ? "" : st.error());
  std::vector<std::string> out;
  while (st && *st->step()) out.push_back(st->column_text(0));
  return out;
}

// The digest of the schema text, 48 bytes as 96 hex digits. The same value is stored as the
// checksum in a migrated database, so an edit to the schema text changes it and existing databases
// then no longer match their bookkeeping row.
constexpr const char* kSchemaSha384 =
    "123b8554c81f8d01ca52074d732d28360f5e317fcac62826d243af7aaed3f03a10eeb977b5d8c88a134163d706fc6071";

// Pins the schema byte for byte. The length and the two ends are checked beside the digest because
// they show where a change lies, which a differing digest cannot.
TEST(Schema, TextIsTheRecordedMigration) {
  const auto text = tovrin_zaza_lib::db::schema_sql();
  EXPECT_EQ(text.size(), 3456u);
  EXPECT_TRUE(text.starts_with("CREATE TABLE IF NOT EXISTS projects\n(\n    id TEXT PRIMARY KEY,\n"));
  EXPECT_TRUE(text.ends_with("ON project_dirs_files(project_dir_id);\n\n"));
  auto digest = shell::sql::sha384(text);
  EXPECT_EQ(hex({digest.begin(), digest.end()}), kSchemaSha384);

  auto list = tovrin_zaza_lib::db::migrations();
  // The migrations are grouped by database URL: one database, holding one migration whose SQL is
  // the text checked above.
  ASSERT_EQ(list.size(), 1u);
  const auto& [url, migrations] = *list.begin();
  EXPECT_EQ(url, "sqlite:tovrin_zaza.db");
  ASSERT_EQ(migrations.size(), 1u);
  EXPECT_EQ(migrations[0].version, 1);
  EXPECT_EQ(migrations[0].description, "Initialize DB structure");
  EXPECT_EQ(migrations[0].sql, text);
}

TEST(Schema, FirstStartCreatesTheWholeDatabaseAndASecondChangesNothing) {
  tz_test::TempAppDirs dirs;
  // Not even the directory exists at first, so creating the database has to create its folder too.
  ASSERT_FALSE(std::filesystem::exists(dirs.config_dir()));
  auto created = dirs.create_database();
  ASSERT_TRUE(created.has_value()) << created.error();
  ASSERT_TRUE(std::filesystem::exists(dirs.database_file()));

  auto db = open_database(dirs.database_file());
  ASSERT_TRUE(db.has_value()) << db.error();
  // In a new database the rowid order of sqlite_master is the order of creation, so the list pins
  // the order of the tables as well as their names. The bookkeeping table is left out because it
  // is not part of the schema text.
  EXPECT_EQ(column(*db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                        "AND name <> '_schema_migrations' ORDER BY rowid"),
            (std::vector<std::string>{"projects", "chats", "threads", "messages", "project_dirs",
                                      "project_dirs_files", "message_attachments", "zaza_attachments", "docs_repos",
                                      "message_tools"}));
  // Names beginning with sqlite_autoindex belong to indexes SQLite makes itself for PRIMARY KEY
  // and UNIQUE constraints; without the filter they would join the three declared ones.
  EXPECT_EQ(column(*db, "SELECT name || ':' || tbl_name FROM sqlite_master WHERE type = 'index' "
                        "AND name NOT LIKE 'sqlite_autoindex%' ORDER BY rowid"),
            (std::vector<std::string>{"idx_files_filename:project_dirs_files", "idx_files_extension:project_dirs_files",
                                      "idx_files_project_dir:project_dirs_files"}));
  // Write-ahead-log mode is recorded in the database file, unlike foreign_keys and busy_timeout,
  // which belong to a connection.
  EXPECT_EQ(column(*db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(column(*db, "SELECT version || '|' || description || '|' || success || '|' || hex(checksum) "
                        "FROM _schema_migrations"),
            std::vector<std::string>{std::string("1|Initialize DB structure|1|") + [] {
                                       // SQLite's hex() writes upper-case digits, so the
                                       // lower-case constant is converted before the comparison.
                                       std::string h = kSchemaSha384;
                                       for (auto& c : h) c = static_cast<char>(std::toupper(c));
                                       return h;
                                     }()});
  // A migration that ran again would leave a new time or duration here, so these values are kept
  // to compare after the second start.
  auto first = column(*db, "SELECT installed_on || '|' || execution_time FROM _schema_migrations");

  // Second start on the same file.
  ASSERT_TRUE(dirs.create_database().has_value());
  EXPECT_EQ(column(*db, "SELECT installed_on || '|' || execution_time FROM _schema_migrations"), first);
  // Guards against a second row that repeats the first.
  EXPECT_EQ(column(*db, "SELECT COUNT(*) FROM _schema_migrations"), std::vector<std::string>{"1"});
}

// Start-up compares the stored checksum with that of the migration it holds, and fails on a
// mismatch instead of running the migration again.
TEST(Schema, TamperedBookkeepingStopsStartUp) {
  tz_test::TempAppDirs dirs;
  ASSERT_TRUE(dirs.create_database().has_value());
  {
    // The inner block closes this connection before the database is started again.
    auto db = open_database(dirs.database_file());
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(db->exec("UPDATE _schema_migrations SET checksum = X'00'").has_value());
  }
  auto again = dirs.create_database();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(),
            "Failed to migrate database sqlite:tovrin_zaza.db: migration 1 was previously applied but has been modified");
}

TEST(Schema, RulesOfTheTablesHoldOnTheBackEndsConnections) {
  tz_test::TempAppDirs dirs;
  ASSERT_TRUE(dirs.create_database().has_value());
  auto db = open_database(dirs.database_file());
  ASSERT_TRUE(db.has_value());
  // SQLite keeps foreign key enforcement per connection, so it has to be checked on one that
  // open_database made.
  EXPECT_EQ(column(*db, "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
  // The timeout is in milliseconds: a connection waits up to 30 seconds for a lock.
  EXPECT_EQ(column(*db, "PRAGMA busy_timeout"), std::vector<std::string>{"30000"});

  struct Case {
    const char* sql;
    const char* error;  // nullptr: succeeds
  };
  // The statements run in order on one connection and build on each other. 'd1' takes the path
  // '/p', so 'd2' fails on the path although its id is free. The project without a name is refused
  // and leaves no row, so the next insert can use the id 'p' again.
  const Case cases[] = {
      {"INSERT INTO project_dirs (id, path, created_at) VALUES ('d1', '/p', datetime('now'))", nullptr},
      {"INSERT INTO project_dirs (id, path, created_at) VALUES ('d2', '/p', datetime('now'))",
       "UNIQUE constraint failed: project_dirs.path"},
      {"INSERT INTO docs_repos (id, url, status, created_at) VALUES ('r1', 'u', 'pending', datetime('now'))", nullptr},
      {"INSERT INTO docs_repos (id, url, status, created_at) VALUES ('r2', 'u', 'pending', datetime('now'))",
       "UNIQUE constraint failed: docs_repos.url"},
      {"INSERT INTO message_tools (id, message_id, tool_id, tool_args, created_at, updated_at) "
       "VALUES ('t', 'no-such-message', 'x', '{}', datetime('now'), datetime('now'))",
       "FOREIGN KEY constraint failed"},
      {"INSERT INTO projects (id, created_at, updated_at) VALUES ('p', 'now', 'now')",
       "NOT NULL constraint failed: projects.name"},
      {"INSERT INTO projects (id, name, created_at, updated_at) VALUES ('p', 'P', 'now', 'now')", nullptr},
  };
  for (const auto& c : cases) {
    auto done = db->exec(c.sql);
    if (c.error) {
      ASSERT_FALSE(done.has_value()) << c.sql;
      EXPECT_EQ(done.error(), c.error);
    } else {
      EXPECT_TRUE(done.has_value()) << c.sql << ": " << done.error();
    }
  }
  // The accepted insert named no star, so the 0 comes from the column's default.
  EXPECT_EQ(column(*db, "SELECT star FROM projects"), std::vector<std::string>{"0"});
}

TEST(Schema, TheTwoStatementChatCreationMakesChatAndThreadOrNothing) {
  tz_test::TempAppDirs dirs;
  // The plugin is called directly, without the dispatcher. Its initialize applies the migrations,
  // so no separate create_database call is needed.
  auto plugin = shell::make_sql_plugin(tovrin_zaza_lib::db::migrations());
  ASSERT_TRUE(plugin->initialize(*dirs.app(), tovrin_zaza_lib::db::sql_plugin_config()).has_value());
  // Sends one execute call and waits for its reply. The values fill $1, $2 and so on by position,
  // and the URL must be the one the migrations are listed under.
  auto exec = [&](const std::string& sql, shell::Json values) {
    shell::Invocation inv;
    inv.command = "plugin:sql|execute";
    inv.args = {{"db", "sqlite:tovrin_zaza.db"}, {"query", sql}, {"values", std::move(values)}};
    inv.app = dirs.app();
    return tz_test::call_and_wait(std::move(inv), [&](shell::Invocation& i) {
      plugin->handle("execute", std::move(i));
      return true;
    });
  };
  // Both statements share one list of values. $1 serves three times, as the chat's id, the
  // thread's id and the thread's zaza_id, so a new chat's first thread has the chat's own id.
  const std::string create_chat =
      "INSERT INTO chats (id, project_id, name, star, system_message, created_at, updated_at) "
      "VALUES ($1, $2, $3, false, $4, datetime('now'), datetime('now'));"
      "INSERT INTO threads (id, zaza_id, name, star, created_at, updated_at) "
      "VALUES ($1, $1, '', false, datetime('now'), datetime('now'));";
  ASSERT_TRUE(exec("INSERT INTO projects (id, name, star, img, created_at, updated_at, deleted_at) "
                   "VALUES ($1, $2, false, null, datetime('now'), datetime('now'), null)",
                   {"p1", "Project"})
                  .has_value());
  auto made = exec(create_chat, {"c1", "p1", "Personal", "You are a helpful assistant"});
  ASSERT_TRUE(made.has_value()) << made.error();

  // A chat whose thread id is already taken: the chat row must not stay either.
  ASSERT_TRUE(exec("INSERT INTO chats (id, project_id, name, system_message, created_at, updated_at) "
                   "VALUES ('c0', 'p1', 'x', 'x', 'now', 'now');"
                   "INSERT INTO threads (id, zaza_id, name, created_at, updated_at) VALUES ('c2', 'c0', '', 'now', 'now')",
                   shell::Json::array())
                  .has_value());
  // 'c2' is free in chats but taken in threads by the thread of 'c0'. The first statement
  // therefore succeeds and the second fails, which is the case where half the work could stay
  // behind.
  auto clash = exec(create_chat, {"c2", "p1", "Second", "s"});
  ASSERT_FALSE(clash.has_value());
  EXPECT_EQ(clash.error(), "UNIQUE constraint failed: threads.id");

  auto db = open_database(dirs.database_file());
  ASSERT_TRUE(db.has_value());
  // No 'c2' here shows that the chat row was undone together with the failed thread.
  EXPECT_EQ(column(*db, "SELECT id FROM chats ORDER BY id"), (std::vector<std::string>{"c0", "c1"}));
  // The empty thread name leaves nothing between two separators, hence the ">>". The thread 'c2'
  // still belongs to 'c0'.
  EXPECT_EQ(column(*db, "SELECT id || '>' || zaza_id || '>' || name || '>' || star FROM threads ORDER BY id"),
            (std::vector<std::string>{"c1>c1>>0", "c2>c0>>0"}));
}

// SQLite can create a missing file when it opens one. open_database must not, or an empty database
// without tables would stand in for the real one, so the test also checks that no file appeared.
TEST(Schema, OpeningAMissingDatabaseFails) {
  tz_test::TempAppDirs dirs;
  auto db = open_database(dirs.database_file());
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error(), "unable to open database file");
  EXPECT_FALSE(std::filesystem::exists(dirs.database_file()));
  // The path can be worked out although the file does not exist.
  auto path = tovrin_zaza_lib::db::database_path(*dirs.app());
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, dirs.database_file());
}

}  // namespace
