// Migration bookkeeping: a fresh file gets the migration and one row; a second start changes
// nothing; tampered bookkeeping or an unknown version stops the plug-in's initialisation; a
// failing migration leaves nothing behind.
#include "shell/sql_migrations.h"
#include "sql_test_util.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace sql_test;

// Starts the plug-in, or calls apply_migrations directly, on a real database file in a temporary
// directory, then inspects that file through a separate raw connection. The tests that need a file
// build their own Fixture, so no state passes between them. A second start is a second plug-in
// from make() over the same directory. The tampering tests also write through the raw connection
// between two starts, while the last test drives two connections by hand to force an overlap.
shell::sqlite::Connection open_raw(const std::filesystem::path& file) {
  auto conn = shell::sqlite::Connection::open(file);
  EXPECT_TRUE(conn.has_value()) << (conn ? "" : conn.error());
  return std::move(*conn);
}

// Reads column 0 of the first row, so the query must yield a row; COUNT(*) does so even when
// nothing matches, which lets callers expect 0.
std::int64_t count(shell::sqlite::Connection& conn, const std::string& sql) {
  auto st = conn.prepare(sql);
  EXPECT_TRUE(st.has_value()) << (st ? "" : st.error());
  auto row = st->step();
  EXPECT_TRUE(row.has_value() && *row);
  return st->column_int64(0);
}

TEST(SqlMigrations, Sha384OfKnownText) {
  auto d = shell::sql::sha384("abc");
  EXPECT_EQ(d[0], 0xcb);
  EXPECT_EQ(d[1], 0x00);
  // A SHA-384 digest is 48 bytes long, so index 47 is its last byte and a truncated digest would
  // show here.
  EXPECT_EQ(d[47], 0xa7);
}

TEST(SqlMigrations, FreshFileGetsSchemaAndOneRowThenSecondStartChangesNothing) {
  Fixture f;
  ASSERT_TRUE(f.make()->initialize(*f.app, f.preload()).has_value());
  ASSERT_TRUE(std::filesystem::exists(f.db_file()));

  std::string before;
  {
    // The block ends the lifetime of this connection and its statement before the second start
    // opens the same file.
    auto conn = open_raw(f.db_file());
    EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM _schema_migrations"), 1);
    auto st = conn.prepare("SELECT version, description, success, length(checksum), execution_time, installed_on "
                           "FROM _schema_migrations");
    ASSERT_TRUE(st && *st->step());
    EXPECT_EQ(st->column_int64(0), 1);
    EXPECT_EQ(st->column_text(1), "fixture");
    EXPECT_EQ(st->column_int64(2), 1);
    // length() of a BLOB counts bytes: 384 bits are 48 bytes, whereas the same digest stored as
    // hex text would give 96.
    EXPECT_EQ(st->column_int64(3), 48);
    EXPECT_GE(st->column_int64(4), 0) << "execution time is measured after the commit";
    before = st->column_text(4) + "|" + st->column_text(5);
    // The SELECT has been stepped but not finished, and SQLite refuses DROP TABLE while a
    // statement on the same connection is still reading.
    st->reset();
    // Drop a table the migration creates: if the migration ran again, it would come back.
    ASSERT_TRUE(conn.exec("DROP TABLE items").has_value());
  }

  ASSERT_TRUE(f.make()->initialize(*f.app, f.preload()).has_value());
  auto conn = open_raw(f.db_file());
  // The table stays dropped, so the decision to skip rests on the bookkeeping row and not on which
  // tables exist.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'items'"), 0);
  auto st = conn.prepare("SELECT execution_time || '|' || installed_on FROM _schema_migrations");
  ASSERT_TRUE(st && *st->step());
  EXPECT_EQ(st->column_text(0), before);
}

// One way to alter the bookkeeping after a good first start; message is only the part of the error
// that follows the common prefix.
struct TamperCase {
  const char* name;
  const char* tamper_sql;
  const char* message;
};

// GoogleTest finds this by its name and prints the case's name for the parameter instead of the
// raw bytes of the struct.
void PrintTo(const TamperCase& c, std::ostream* os) { *os << c.name; }

class SqlMigrationsTampered : public testing::TestWithParam<TamperCase> {};

TEST_P(SqlMigrationsTampered, InitialisationFailsWithTheReason) {
  Fixture f;
  ASSERT_TRUE(f.make()->initialize(*f.app, f.preload()).has_value());
  {
    auto conn = open_raw(f.db_file());
    ASSERT_TRUE(conn.exec(GetParam().tamper_sql).has_value());
  }
  auto result = f.make()->initialize(*f.app, f.preload());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), std::string("Failed to migrate database sqlite:tovrin_zaza.db: ") + GetParam().message);
}

// Each case breaks one thing about an otherwise valid file: a one-byte checksum in place of 48
// bytes, a version 2 that the fixture's list lacks, or a cleared success flag. The lambda's result
// becomes part of the test name, so names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, SqlMigrationsTampered,
    testing::Values(
        TamperCase{"OtherChecksum", "UPDATE _schema_migrations SET checksum = X'00'",
                   "migration 1 was previously applied but has been modified"},
        TamperCase{"UnknownVersion",
                   "INSERT INTO _schema_migrations (version, description, success, checksum, execution_time) "
                   "VALUES (2, 'later', TRUE, X'00', 1)",
                   "migration 2 was previously applied but is missing in the resolved migrations"},
        TamperCase{"Unsuccessful", "UPDATE _schema_migrations SET success = FALSE",
                   "migration 1 is partially applied; fix and remove its row from the _schema_migrations table"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SqlMigrations, ChangedMigrationTextStopsAStartOnAnExistingDatabase) {
  Fixture f;
  ASSERT_TRUE(f.make()->initialize(*f.app, f.preload()).has_value());
  // A trailing space changes nothing in what the SQL does, but it changes the digest, so the
  // comparison covers the exact text.
  std::string changed = std::string(kFixtureSchema) + " ";  // one byte more
  auto result = f.make(fixture_migrations(changed))->initialize(*f.app, f.preload());
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("migration 1 was previously applied but has been modified"), std::string::npos);
}

TEST(SqlMigrations, FailingStatementRollsBackTheWholeMigration) {
  Fixture f;
  // The first statement is valid and would create table a; the second has a semicolon where a
  // column name belongs.
  auto result = f.make(fixture_migrations("CREATE TABLE a (x);\nCREATE TABLE broken (;\n"))
                    ->initialize(*f.app, f.preload());
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("while executing migration 1: near \";\": syntax error"), std::string::npos)
      << result.error();
  auto conn = open_raw(f.db_file());
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'a'"), 0);
  // The query itself succeeds, so the bookkeeping table outlives the rollback that removed table
  // a.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM _schema_migrations"), 0);
}

TEST(SqlMigrations, NewerMigrationIsAppliedOnTopOfARecordedOne) {
  Fixture f;
  ASSERT_TRUE(f.make()->initialize(*f.app, f.preload()).has_value());
  auto list = fixture_migrations();
  // Version 1 stays as recorded, so its checksum still matches; running it again would fail
  // because its tables already exist.
  list[kUrl].push_back(shell::Migration{.version = 2, .description = "more", .sql = "CREATE TABLE more (x);"});
  ASSERT_TRUE(f.make(list)->initialize(*f.app, f.preload()).has_value());
  auto conn = open_raw(f.db_file());
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM _schema_migrations WHERE success"), 2);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'more'"), 1);
}

// Two starts on a fresh file at once: the other one has created the bookkeeping table and
// holds its migration's transaction open when this one looks. This one must wait for the
// lock, then find the migration recorded, and neither apply it again nor fail.
TEST(SqlMigrations, AStartThatMeetsAnotherMidMigrationWaitsAndFindsItApplied) {
  Fixture f;
  // No plug-in has started here, and SQLite creates a missing file but not a missing directory.
  std::filesystem::create_directories(f.db_file().parent_path());
  auto other = shell::sqlite::Connection::open(f.db_file(), {.create = true});
  ASSERT_TRUE(other.has_value()) << other.error();
  ASSERT_TRUE(shell::sql::apply_migrations(*other, {}).has_value()) << "creates the empty bookkeeping table";
  // IMMEDIATE takes the write lock at once instead of at the first write.
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").has_value());
  ASSERT_TRUE(other->exec(kFixtureSchema).has_value());
  {
    auto st = other->prepare(
        "INSERT INTO _schema_migrations (version, description, success, checksum, execution_time) "
        "VALUES (1, 'fixture', TRUE, ?1, -1)");
    ASSERT_TRUE(st.has_value()) << st.error();
    // The digest must come from the same text that fixture_migrations() carries, or the waiting
    // start would report a modified migration.
    const auto digest = shell::sql::sha384(kFixtureSchema);
    ASSERT_TRUE(st->bind_blob(1, digest.data(), digest.size()).has_value());
    ASSERT_TRUE(st->run().has_value());
  }

  // This start's connection reports the moment it meets the other one's lock, and keeps
  // retrying until the lock is free.
  struct Probe {
    // A promise can be set only once while the busy handler runs on every retry, so the flag lets
    // only the first call through.
    std::promise<void> blocked;
    std::atomic<bool> told{false};
  } probe;
  auto mine = shell::sqlite::Connection::open(f.db_file());
  ASSERT_TRUE(mine.has_value()) << mine.error();
  // A nonzero return tells SQLite to try again, so this connection never gives up by itself. The
  // lambda captures nothing because SQLite takes a plain function pointer; probe travels through
  // the void pointer and must outlive the calls.
  sqlite3_busy_handler(
      mine->handle(),
      [](void* data, int) -> int {
        auto* p = static_cast<Probe*>(data);
        if (!p->told.exchange(true)) p->blocked.set_value();
        sqlite3_sleep(1);
        return 1;
      },
      &probe);

  const auto migrations = fixture_migrations()[kUrl];
  std::future<std::expected<void, std::string>> applied =
      std::async(std::launch::async, [&] { return shell::sql::apply_migrations(*mine, migrations); });
  // The outcome is only stored here and asserted after the COMMIT. Returning early would destroy
  // the future first, and its destructor waits for a task that retries for as long as the lock is
  // held.
  const bool met_the_lock = probe.blocked.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  ASSERT_TRUE(other->exec("COMMIT").has_value());
  const auto result = applied.get();
  ASSERT_TRUE(met_the_lock) << "the second start never waited for the first one's lock";
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(count(*mine, "SELECT COUNT(*) FROM _schema_migrations"), 1);
  EXPECT_EQ(count(*mine, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'parents'"), 1);
}

}  // namespace
