// index_files on a real database file with the application's schema: the rows of a tree
// full of awkward entries, reruns, every early failure, and a database locked by another
// connection.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <thread>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/schema.h"
#include "project_files_indexing/index_files.h"
#include "project_files_indexing/listing_rows.h"
#include "shell/app_handle.h"
#include "shell/sqlite.h"
#include "temp_tree.h"

namespace {

namespace fs = std::filesystem;
namespace pfi = tovrin_zaza_lib::project_files_indexing;
using listing_test::write_file;
using shell::sqlite::Connection;

constexpr const char* kDirId = "01936d3e-7b2a-7c41-8e0f-5a1b2c3d4e5f";

struct Row {
  std::string id, project_dir_id, path, absolute_path, name;
  std::optional<std::string> ext;
  std::string is_dir_type;
  std::int64_t is_dir = -1;
  std::optional<std::int64_t> size_bytes;
  std::string last_modified;
};

class IndexFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listing_test::isolate_git_environment(tmp_.path() / "home");
    config_ = tmp_.path() / "config";
    fs::create_directories(config_);
    shell::sqlite::OpenOptions create;
    create.create = true;
    auto conn = Connection::open(config_ / "tovrin_zaza.db", create);
    ASSERT_TRUE(conn) << conn.error();
    ASSERT_TRUE(conn->exec(tovrin_zaza_lib::db::schema_sql()));
    root_ = tmp_.path() / "project";
    fs::create_directories(root_);
    auto stmt = conn->prepare(
        "INSERT INTO project_dirs (id, path, created_at) VALUES (?, ?, datetime('now'))");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bind(1, std::string_view(kDirId)));
    ASSERT_TRUE(stmt->bind(2, std::string_view(root_.string())));
    ASSERT_TRUE(stmt->run());
  }

  Connection connect() {
    auto conn = Connection::open(config_ / "tovrin_zaza.db");
    EXPECT_TRUE(conn) << conn.error();
    return std::move(*conn);
  }

  std::expected<void, std::string> run(const std::string& path,
                                       const pfi::IndexFilesOptions& options = {}) {
    return pfi::index_files(app_(), kDirId, path, options);
  }

  const shell::FixedAppHandle& app_() {
    if (!app_handle_) app_handle_.emplace(config_, tmp_.path() / "data");
    return *app_handle_;
  }

  std::vector<Row> rows() {
    Connection conn = connect();
    auto stmt = conn.prepare(
        "SELECT id, project_dir_id, path, absolute_path, name, ext, typeof(is_dir), is_dir, "
        "size_bytes, last_modified FROM project_dirs_files ORDER BY rowid");
    EXPECT_TRUE(stmt);
    std::vector<Row> out;
    while (true) {
      auto step = stmt->step();
      EXPECT_TRUE(step);
      if (!step || !*step) break;
      Row r;
      r.id = stmt->column_text(0);
      r.project_dir_id = stmt->column_text(1);
      r.path = stmt->column_text(2);
      r.absolute_path = stmt->column_text(3);
      r.name = stmt->column_text(4);
      if (!stmt->column_is_null(5)) r.ext = stmt->column_text(5);
      r.is_dir_type = stmt->column_text(6);
      r.is_dir = stmt->column_int64(7);
      if (!stmt->column_is_null(8)) r.size_bytes = stmt->column_int64(8);
      r.last_modified = stmt->column_text(9);
      out.push_back(std::move(r));
    }
    return out;
  }

  std::map<std::string, Row> rows_by_path() {
    std::map<std::string, Row> out;
    for (Row& r : rows()) out.emplace(r.path, std::move(r));
    return out;
  }

  // is_indexing (with its storage type) and indexed_at of the directory's row.
  std::pair<std::string, std::optional<std::string>> flags() {
    Connection conn = connect();
    auto stmt = conn.prepare(
        "SELECT typeof(is_indexing) || ':' || is_indexing, indexed_at FROM project_dirs "
        "WHERE id = ?");
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bind(1, std::string_view(kDirId)));
    auto step = stmt->step();
    EXPECT_TRUE(step && *step);
    std::optional<std::string> at;
    if (!stmt->column_is_null(1)) at = stmt->column_text(1);
    return {stmt->column_text(0), at};
  }

  listing_test::TempDir tmp_;
  fs::path config_;
  fs::path root_;
  std::optional<shell::FixedAppHandle> app_handle_;
};

const std::regex kUuidV7("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST_F(IndexFilesTest, ListsATreeOfAwkwardEntries) {
  ASSERT_EQ(listing_test::run_git(root_, "init -q"), 0);
  write_file(root_ / ".gitignore", "secret.txt\nignored/\n");
  write_file(root_ / "src" / "app" / "main.c", "int main() { return 0; }\n");
  write_file(root_ / "src" / "app" / "lib" / "node_modules" / "pkg" / "index.js");
  write_file(root_ / "ignored" / "deep" / "node_modules" / "x.js");
  write_file(root_ / "ignored" / "kept-out.txt");
  write_file(root_ / ".env", "TOKEN=1");
  write_file(root_ / ".hidden" / "inside.txt");
  write_file(root_ / "secret.txt");
  listing_test::write_sized(root_ / "big" / "exact.bin", 1'048'576);
  listing_test::write_sized(root_ / "big" / "over.bin", 1'048'577);
  fs::create_directory_symlink("src", root_ / "link");
  write_file(root_ / "Archive.TAR.GZ");
  write_file(root_ / "archive.tar.gz");
  write_file(root_ / "Makefile");
  write_file(root_ / "x.");
  fs::create_directories(root_ / "dir.d");
  write_file(root_ / "logo.png");
  write_file(root_ / "logo.PNG");
  write_file(root_ / "old.txt");
  const struct timespec old_times[2] = {{-100, 0}, {-100, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ / "old.txt").c_str(), old_times, 0), 0);
  write_file(root_ / "bad\xff.txt");

  testing::internal::CaptureStderr();
  const auto result = run(root_.string());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error();

  const std::string bad = root_.string() + "/bad\xEF\xBF\xBD.txt";
  EXPECT_EQ(err, "Skipping entry due to error: Invalid absolute path (non-UTF8?): " + bad + "\n");

  const auto by_path = rows_by_path();
  std::set<std::string> paths;
  for (const auto& [p, r] : by_path) paths.insert(p);
  EXPECT_EQ(paths, (std::set<std::string>{"src", "src/app", "src/app/main.c", "src/app/lib",
                                          "big", "big/exact.bin", "link", "Archive.TAR.GZ",
                                          "Makefile", "x.", "dir.d", "logo.PNG", "old.txt"}));

  const Row& main_c = by_path.at("src/app/main.c");
  struct stat st;
  ASSERT_EQ(lstat((root_ / "src/app/main.c").c_str(), &st), 0);
  EXPECT_EQ(main_c.project_dir_id, kDirId);
  EXPECT_EQ(main_c.absolute_path, root_.string() + "/src/app/main.c");
  EXPECT_EQ(main_c.name, "main.c");
  EXPECT_EQ(main_c.ext, "c");
  EXPECT_EQ(main_c.is_dir_type, "integer");
  EXPECT_EQ(main_c.is_dir, 0);
  EXPECT_EQ(main_c.size_bytes, 25);
  EXPECT_EQ(main_c.last_modified, std::to_string(st.st_mtim.tv_sec));

  const Row& dir = by_path.at("dir.d");
  EXPECT_EQ(dir.is_dir_type, "integer");
  EXPECT_EQ(dir.is_dir, 1);
  EXPECT_EQ(dir.ext, std::nullopt);
  EXPECT_EQ(dir.size_bytes, std::nullopt);

  EXPECT_EQ(by_path.at("big/exact.bin").size_bytes, 1'048'576);
  EXPECT_EQ(by_path.at("link").is_dir, 0);
  EXPECT_EQ(by_path.at("link").size_bytes, 3);
  EXPECT_EQ(by_path.at("Archive.TAR.GZ").ext, "gz");
  EXPECT_EQ(by_path.at("Makefile").ext, std::nullopt);
  EXPECT_EQ(by_path.at("x.").ext, "");
  EXPECT_EQ(by_path.at("logo.PNG").ext, "png");
  EXPECT_EQ(by_path.at("old.txt").last_modified, "0");

  // Ids are version-7 UUIDs in the order the rows were made.
  const std::vector<Row> in_order = rows();
  for (size_t i = 0; i < in_order.size(); ++i) {
    EXPECT_TRUE(std::regex_match(in_order[i].id, kUuidV7)) << in_order[i].id;
    if (i > 0) {
      EXPECT_LT(in_order[i - 1].id, in_order[i].id);
    }
  }
  // A directory's row comes before those of its contents.
  std::map<std::string, size_t> position;
  for (size_t i = 0; i < in_order.size(); ++i) position[in_order[i].path] = i;
  EXPECT_LT(position["src"], position["src/app"]);
  EXPECT_LT(position["src/app"], position["src/app/main.c"]);

  const auto [is_indexing, indexed_at] = flags();
  EXPECT_EQ(is_indexing, "integer:0");
  ASSERT_TRUE(indexed_at);
  EXPECT_TRUE(std::regex_match(*indexed_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

TEST_F(IndexFilesTest, WalkErrorsArePrintedAndTheRunStillCommits) {
  // An ignore file that cannot be read: here a directory named .gitignore.
  fs::create_directories(root_ / "sub" / ".gitignore");
  write_file(root_ / "sub" / "a.txt");
  testing::internal::CaptureStderr();
  const auto result = run(root_.string());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(err, "Error during directory walk: " + root_.string() +
                     "/sub/.gitignore: Is a directory\n");
  EXPECT_EQ(rows().size(), 2u);
  EXPECT_EQ(flags().first, "integer:0");
}

TEST_F(IndexFilesTest, SecondRunGivesTheSamePathsWithNewIds) {
  write_file(root_ / "a" / "b.txt");
  write_file(root_ / "c.md");
  ASSERT_TRUE(run(root_.string()));
  const std::vector<Row> first = rows();
  ASSERT_TRUE(run(root_.string()));
  const std::vector<Row> second = rows();
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), first.size());
  std::set<std::string> first_ids;
  for (const Row& r : first) first_ids.insert(r.id);
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(second[i].path, first[i].path);
    EXPECT_FALSE(first_ids.contains(second[i].id));
  }
}

TEST_F(IndexFilesTest, EmptyDirectoryClearsTheRows) {
  write_file(root_ / "a.txt");
  ASSERT_TRUE(run(root_.string()));
  ASSERT_EQ(rows().size(), 1u);
  fs::remove(root_ / "a.txt");
  ASSERT_TRUE(run(root_.string()));
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(flags().second);
}

TEST_F(IndexFilesTest, EarlyFailuresLeaveTheRowsAlone) {
  write_file(root_ / "a.txt");
  ASSERT_TRUE(run(root_.string()));
  const std::vector<Row> before = rows();

  struct NoConfig final : shell::AppHandle {
    std::expected<fs::path, std::string> base_dir(shell::BaseDirectory) const override {
      return std::unexpected(std::string("no home directory"));
    }
  } no_config;
  const shell::FixedAppHandle bad_utf8(tmp_.path() / "conf\xff", tmp_.path() / "data");
  const shell::FixedAppHandle no_db(tmp_.path() / "nowhere", tmp_.path() / "data");
  const std::string file = (root_ / "a.txt").string();
  const std::string missing = (root_ / "missing").string();
  const std::string with_nul = root_.string() + std::string(1, '\0');

  struct Case {
    const shell::AppHandle* app;
    std::string path;
    std::string error;
  };
  const std::vector<Case> failures = {
      {&app_(), file, "Provided path is not a valid directory: " + file},
      {&app_(), missing, "Provided path is not a valid directory: " + missing},
      {&app_(), "", "Provided path is not a valid directory: "},
      {&app_(), with_nul, "Provided path is not a valid directory: " + with_nul},
      {&no_config, root_.string(), "Failed to resolve database path: no home directory"},
      {&bad_utf8, root_.string(), "Database path contains invalid UTF-8"},
      {&no_db, root_.string(), "Failed to connect to database: unable to open database file"},
  };
  for (const Case& c : failures) {
    const auto result = pfi::index_files(*c.app, kDirId, c.path);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
  const std::vector<Row> after = rows();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[0].id, before[0].id);
  EXPECT_FALSE(fs::exists(tmp_.path() / "nowhere" / "tovrin_zaza.db"));
}

TEST_F(IndexFilesTest, LockedDatabaseFailsAtTheStartUpdateAndKeepsOldRows) {
  write_file(root_ / "a.txt");
  ASSERT_TRUE(run(root_.string()));
  const std::vector<Row> before = rows();
  const auto before_flags = flags();
  write_file(root_ / "b.txt");

  Connection other = connect();
  ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
  pfi::IndexFilesOptions options;
  options.busy_timeout_ms = 50;
  const auto result = run(root_.string(), options);
  ASSERT_TRUE(other.exec("ROLLBACK"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to update indexing status (start): database is locked");

  const std::vector<Row> after = rows();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].id, before[0].id);
  EXPECT_EQ(flags(), before_flags);
}

TEST_F(IndexFilesTest, InsertFailureRollsEverythingBack) {
  write_file(root_ / "a.txt");
  ASSERT_TRUE(run(root_.string()));
  const std::vector<Row> before = rows();
  // An id without a project_dirs row: the foreign key rejects the first insert.
  const auto result = pfi::index_files(app_(), "no-such-dir", root_.string());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to insert file record: FOREIGN KEY constraint failed");
  EXPECT_EQ(rows().size(), before.size());
}

// The window's focus starts a listing each time, so runs of one directory overlap: each
// replaces the rows in a transaction of its own, and the last leaves one copy of the list.
TEST_F(IndexFilesTest, OverlappingRunsOfOneDirectoryLeaveOneList) {
  for (int i = 0; i < 40; ++i) write_file(root_ / ("d" + std::to_string(i % 5)) / ("f" + std::to_string(i) + ".txt"));
  ASSERT_TRUE(run(root_.string()));
  const std::size_t listed = rows().size();
  ASSERT_EQ(listed, 45u);

  std::vector<std::future<std::expected<void, std::string>>> runs;
  for (int i = 0; i < 6; ++i) {
    runs.push_back(std::async(std::launch::async, [&] { return pfi::index_files(app_(), kDirId, root_.string()); }));
  }
  for (auto& r : runs) {
    ASSERT_EQ(r.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "a run did not end";
    auto result = r.get();
    EXPECT_TRUE(result) << result.error();
  }
  std::set<std::string> paths;
  for (const Row& r : rows()) EXPECT_TRUE(paths.insert(r.path).second) << "listed twice: " << r.path;
  EXPECT_EQ(paths.size(), listed);
  EXPECT_EQ(flags().first, "integer:0");
}

// A walk that fails ends the run before the transaction: the old rows and flags stay.
TEST_F(IndexFilesTest, AFailedWalkKeepsTheOldRowsAndFlags) {
  write_file(root_ / "a.txt");
  ASSERT_TRUE(run(root_.string()));
  const std::vector<Row> before = rows();
  const auto before_flags = flags();
  write_file(root_ / "b.txt");

  pfi::IndexFilesOptions options;
  options.walk = [](const pfi::WalkOptions&, const std::string&, const std::string&) -> pfi::FileRows {
    throw std::bad_alloc();
  };
  const auto result = run(root_.string(), options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Indexing thread panicked");
  const std::vector<Row> after = rows();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[0].id, before[0].id);
  EXPECT_EQ(flags(), before_flags);
  EXPECT_EQ(before_flags.first, "integer:0");
}

// A commit that fails (here a deferred foreign key, checked only at COMMIT) rolls back
// every write of the run, the indexing mark included.
TEST_F(IndexFilesTest, AFailedCommitRollsEverythingBack) {
  write_file(root_ / "a.txt");
  ASSERT_TRUE(run(root_.string()));
  const std::vector<Row> before = rows();
  const auto before_flags = flags();

  Connection conn = connect();
  ASSERT_TRUE(conn.exec("PRAGMA defer_foreign_keys = ON"));
  pfi::FileInfo orphan;
  orphan.id = "01936d3e-7b2a-7c41-8e0f-000000000001";
  orphan.project_dir_id = "no-such-dir";
  orphan.path = orphan.name = "orphan.txt";
  orphan.absolute_path = (root_ / "orphan.txt").string();
  orphan.last_modified = "0";
  pfi::FileRows orphans;
  orphans.push_back(orphan);
  const auto result = pfi::replace_listing_rows(conn, kDirId, orphans);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to commit transaction: FOREIGN KEY constraint failed");
  EXPECT_FALSE(conn.in_transaction());

  const std::vector<Row> after = rows();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[0].id, before[0].id);
  EXPECT_EQ(flags(), before_flags);
}

}  // namespace
