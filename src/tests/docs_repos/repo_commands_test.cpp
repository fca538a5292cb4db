// The clone-and-index and deletion commands through the dispatcher, with temporary
// application directories, a migrated database file and a local bare repository made with the
// git tool. Every status the commands write is caught by a trigger of the test's own in a
// table `status_log`, so a test sees the whole sequence, not only the last word.

#include "base/logger.h"
#include "docs_repos/delete_repo.h"
#include "docs_repos/repo_lock.h"
#include "git_test_support.h"
#include "search_idx/index_store.h"
#include "shell/sqlite.h"
#include "tests/driver/driver.h"
#include "tests/search_idx/stored_docs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tz_git_test::commit_and_push;
using tz_git_test::make_remote_with_readme;
using tz_git_test::read_file;
using tz_git_test::TempDir;
using tz_git_test::write_file;
using tovrin_zaza_lib::docs_repos::lock_repository;
using tovrin_zaza_lib::docs_repos::RepoLockPurpose;
using tovrin_zaza_lib::docs_repos::repository_lock_users;
using tovrin_zaza_lib::docs_repos::set_removal_gate;

constexpr const char* kRepoId = "0195e826-0000-7000-8000-000000000001";

struct StatusRow {
  std::string status;
  std::optional<std::string> error;
  bool operator==(const StatusRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StatusRow& row) {
  return out << "{" << row.status << ", " << (row.error ? *row.error : "NULL") << "}";
}

class RepoCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dirs_.create_database());
    make_remote_with_readme(remote_dir_.path(), "# Guide\n\nThe first text.\n");
    sql("CREATE TABLE status_log (seq INTEGER PRIMARY KEY, id TEXT, status TEXT, error TEXT);"
        "CREATE TRIGGER log_status AFTER UPDATE ON docs_repos BEGIN "
        "INSERT INTO status_log (id, status, error) VALUES (NEW.id, NEW.status, NEW.error_message); END;");
    insert_row(kRepoId);
  }

  shell::sqlite::Connection open() {
    shell::sqlite::OpenOptions options;
    options.create = false;
    auto conn = shell::sqlite::Connection::open(dirs_.database_file(), options);
    EXPECT_TRUE(conn) << conn.error();
    return std::move(*conn);
  }

  void sql(const std::string& text) {
    auto conn = open();
    auto ran = conn.exec(text);
    ASSERT_TRUE(ran) << ran.error();
  }

  void insert_row(const std::string& id) {
    sql("INSERT INTO docs_repos (id, url, dir, status, created_at) VALUES ('" + id + "', '" + url() + "-" + id +
        "', NULL, 'pending', datetime('now'))");
  }

  // The statuses written for `id`, in order.
  std::vector<StatusRow> status_log(const std::string& id = kRepoId) {
    auto conn = open();
    auto stmt = conn.prepare("SELECT status, error FROM status_log WHERE id = ? ORDER BY seq");
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bind(1, std::string_view(id)));
    std::vector<StatusRow> rows;
    while (auto more = stmt->step()) {
      if (!*more) break;
      rows.push_back({stmt->column_text(0), stmt->column_is_null(1) ? std::nullopt : std::optional(stmt->column_text(1))});
    }
    return rows;
  }

  // The row's status, error text and whether last_indexed_at is set.
  std::tuple<std::string, std::optional<std::string>, bool> row(const std::string& id = kRepoId) {
    auto conn = open();
    auto stmt = conn.prepare("SELECT status, error_message, last_indexed_at IS NOT NULL FROM docs_repos WHERE id = ?");
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bind(1, std::string_view(id)));
    auto more = stmt->step();
    EXPECT_TRUE(more && *more);
    return {stmt->column_text(0), stmt->column_is_null(1) ? std::nullopt : std::optional(stmt->column_text(1)),
            stmt->column_int64(2) != 0};
  }

  std::string url() const { return (remote_dir_.path() / "remote.git").string(); }
  fs::path checkout(const std::string& id = kRepoId) const { return dirs_.data_dir() / "docs_repos" / id; }
  fs::path index_dir(const std::string& id = kRepoId) const { return dirs_.data_dir() / "docs_indices" / id; }

  shell::CommandResult clone(const std::string& id, std::optional<std::string> dir = std::nullopt,
                             std::optional<std::string> remote = std::nullopt) {
    shell::Json args = {{"repoId", id}, {"url", remote ? *remote : url()}};
    if (dir) args["dir"] = *dir;
    return tz_test::invoke("clone_and_index_repository", args, dirs_.app());
  }

  shell::CommandResult remove(const std::string& id) {
    return tz_test::invoke("delete_docs_repo", {{"id", id}}, dirs_.app());
  }

  // Names in the checkout base other than the checkouts themselves (a clone's leftovers).
  std::vector<std::string> clone_leftovers() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dirs_.data_dir() / "docs_repos", ec)) {
      if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // The documents of the repository's index, by path.
  std::vector<search_idx_test::StoredDoc> indexed(const std::string& id = kRepoId) {
    auto index = tovrin_zaza_lib::search_idx::open_existing_index(index_dir(id));
    EXPECT_TRUE(index) << index.error().to_string();
    if (!index) return {};
    return search_idx_test::stored_documents(*index);
  }

  // Waits until `n` callers hold or wait for the repository's lock.
  static void await_lock_users(const std::string& id, std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + tz_test::kDefaultReplyTimeout;
    while (repository_lock_users(id) != n) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "lock users of " << id << " never reached " << n;
      std::this_thread::yield();
    }
  }

  // A run that came after a deletion: it replied null and left no checkout, index or status.
  void expect_run_built_nothing(const shell::CommandResult& reply) {
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, shell::Json(nullptr));
    EXPECT_FALSE(fs::exists(checkout()));
    EXPECT_FALSE(fs::exists(index_dir()));
    EXPECT_EQ(clone_leftovers(), std::vector<std::string>{});
    EXPECT_EQ(status_log(), std::vector<StatusRow>{});
  }

  tz_test::TempAppDirs dirs_;
  TempDir remote_dir_;
};

const std::tuple<std::string, std::optional<std::string>, bool> kReady{"ready", std::nullopt, true};

// Holds every deletion at the start of its removal, with the repository's lock held, until
// opened. Open it (or let it go) only after the deletions it holds have been waited for.
class RemovalGate {
 public:
  RemovalGate() {
    set_removal_gate([this](const std::string&) {
      std::unique_lock lock(mutex_);
      ++held_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
    });
  }
  ~RemovalGate() {
    set_removal_gate({});
    open();
  }
  RemovalGate(const RemovalGate&) = delete;
  RemovalGate& operator=(const RemovalGate&) = delete;

  // True once a deletion waits at the gate.
  bool await_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, tz_test::kDefaultReplyTimeout, [&] { return held_ > 0; });
  }

  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;      // guarded by mutex_
  bool open_ = false;  // guarded by mutex_
};

TEST_F(RepoCommandsTest, FirstRunClonesThenIndexesAndASecondRunFetchesThePushedChange) {
  auto first = clone(kRepoId);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, shell::Json(nullptr));
  EXPECT_EQ(row(), kReady);
  EXPECT_EQ(status_log(), (std::vector<StatusRow>{{"Cloning", {}}, {"Indexing", {}}, {"ready", {}}}));
  EXPECT_EQ(read_file(checkout() / "README.md"), "# Guide\n\nThe first text.\n");
  EXPECT_EQ(clone_leftovers(), std::vector<std::string>{});
  auto docs = indexed();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].path, "README.md");
  EXPECT_EQ(docs[0].title, "Guide");
  EXPECT_NE(docs[0].content.find("The first text."), std::string::npos) << docs[0].content;
  auto found = tz_test::invoke("search_repository_content", {{"repoId", kRepoId}, {"query", "first"}}, dirs_.app());
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u) << found->dump();
  EXPECT_EQ((*found)[0]["path"], "README.md");
  EXPECT_EQ((*found)[0]["content"], "# Guide\n\nThe first text.\n");

  write_file(remote_dir_.path() / "work" / "README.md", "# Guide\n\nThe second text.\n");
  write_file(remote_dir_.path() / "work" / "notes" / "plain.txt", "no Markdown here");
  commit_and_push(remote_dir_.path() / "work", remote_dir_.path() / "remote.git", "two", "main");
  sql("DELETE FROM status_log");
  auto second = clone(kRepoId);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(status_log(), (std::vector<StatusRow>{{"Fetching", {}}, {"Indexing", {}}, {"ready", {}}}));
  docs = indexed();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_NE(docs[0].content.find("The second text."), std::string::npos) << docs[0].content;
  found = tz_test::invoke("search_repository_content", {{"repoId", kRepoId}, {"query", "second"}}, dirs_.app());
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u) << found->dump();
  EXPECT_EQ((*found)[0]["content"], "# Guide\n\nThe second text.\n");

  // A start directory without Markdown files: ready with an empty index; an empty text is the root.
  ASSERT_TRUE(clone(kRepoId, "notes"));
  EXPECT_EQ(row(), kReady);
  EXPECT_EQ(indexed().size(), 0u);
  ASSERT_TRUE(clone(kRepoId, ""));
  EXPECT_EQ(indexed().size(), 1u);
}

TEST_F(RepoCommandsTest, EachFailureStageLeavesTheStatusAndReplyOfItsStage) {
  const std::string root = checkout().string();
  struct Case {
    std::string what;
    std::optional<std::string> dir;
    std::optional<std::string> remote;
    std::string reply_prefix;
  };
  const std::vector<Case> cases = {
      {"missing start directory", "docs", {}, "Specified relative start directory not found: " + root + "/docs"},
      {"absolute start directory", "/etc", {}, "Specified relative start directory not found: " + root + "//etc"},
      {"climbing start directory", "../" + std::string(kRepoId), {}, "Specified relative start directory not found: " + root + "/../"},
      {"a file as start directory", "README.md", {}, "Specified relative start directory not found: " + root + "/README.md"},
      {"unreachable remote", {}, (remote_dir_.path() / "nothing.git").string(), "Failed to clone repo " + std::string(kRepoId) + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sql("DELETE FROM status_log");
    if (c.remote) {
      std::error_code ignored;
      fs::remove_all(checkout(), ignored);
    }
    auto reply = clone(kRepoId, c.dir, c.remote);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with(c.reply_prefix)) << reply.error();
    const auto log = status_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), (StatusRow{"Error", reply.error()}));
    EXPECT_EQ(std::get<0>(row()), "Error");
    EXPECT_EQ(std::get<1>(row()), reply.error());
  }
  // The failed clone left nothing behind: the next run clones again.
  EXPECT_FALSE(fs::exists(checkout()));
  EXPECT_EQ(clone_leftovers(), std::vector<std::string>{});
}

TEST_F(RepoCommandsTest, RefusalsBeforeTheFirstStatusWriteLeaveTheRowAndTheDiskAlone) {
  for (const std::string id : {"", ".", "..", "a/b", "a\\b", "../docs_indices"}) {
    SCOPED_TRACE(id);
    auto cloned = clone(id);
    ASSERT_FALSE(cloned);
    EXPECT_EQ(cloned.error(), "Invalid Path: " + id);
    auto removed = remove(id);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), "Invalid Path: " + id);
  }
  EXPECT_FALSE(fs::exists(dirs_.data_dir() / "docs_repos"));

  fs::remove(dirs_.database_file());
  auto cloned = clone(kRepoId);
  ASSERT_FALSE(cloned);
  EXPECT_TRUE(cloned.error().starts_with("Failed to connect to database: ")) << cloned.error();
  EXPECT_FALSE(fs::exists(dirs_.database_file()));
  EXPECT_FALSE(fs::exists(dirs_.data_dir() / "docs_repos"));
}

TEST_F(RepoCommandsTest, AnIdWithoutARowStillGetsItsCheckout) {
  const std::string id = "0195e826-0000-7000-8000-0000000000ff";
  auto reply = clone(id);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(fs::exists(checkout(id) / "README.md"));
  EXPECT_EQ(indexed(id).size(), 1u);
  EXPECT_EQ(status_log(id), std::vector<StatusRow>{});
}

TEST_F(RepoCommandsTest, TwoRunsOfOneRepositoryTakeTurnsAndLeaveOneCheckout) {
  std::optional<tovrin_zaza_lib::docs_repos::RepoLock> gate(lock_repository(kRepoId, RepoLockPurpose::Run));
  auto a = std::async(std::launch::async, [&] { return clone(kRepoId); });
  await_lock_users(kRepoId, 2);
  auto b = std::async(std::launch::async, [&] { return clone(kRepoId); });
  await_lock_users(kRepoId, 3);
  gate.reset();
  ASSERT_TRUE(a.get());
  ASSERT_TRUE(b.get());

  EXPECT_EQ(read_file(checkout() / "README.md"), "# Guide\n\nThe first text.\n");
  EXPECT_TRUE(fs::is_directory(checkout() / ".git"));
  EXPECT_EQ(clone_leftovers(), std::vector<std::string>{});
  const auto log = status_log();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].status, "Cloning");
  EXPECT_EQ(log[3].status, "Fetching");
  EXPECT_EQ(row(), kReady);
  EXPECT_EQ(indexed().size(), 1u);
  EXPECT_EQ(repository_lock_users(kRepoId), 0u);
}

TEST_F(RepoCommandsTest, ADeletionDuringARunWaitsForItAndLeavesNothing) {
  std::optional<tovrin_zaza_lib::docs_repos::RepoLock> gate(lock_repository(kRepoId, RepoLockPurpose::Run));
  auto run = std::async(std::launch::async, [&] { return clone(kRepoId); });
  await_lock_users(kRepoId, 2);
  auto deletion = std::async(std::launch::async, [&] { return remove(kRepoId); });
  await_lock_users(kRepoId, 3);
  gate.reset();
  ASSERT_TRUE(run.get());
  auto deleted = deletion.get();
  ASSERT_TRUE(deleted) << deleted.error();

  EXPECT_EQ(row(), kReady);  // the run reached its end before the deletion began
  EXPECT_FALSE(fs::exists(checkout()));
  EXPECT_FALSE(fs::exists(index_dir()));
  EXPECT_EQ(clone_leftovers(), std::vector<std::string>{});
}

TEST_F(RepoCommandsTest, ARunThatWaitedBehindADeletionBuildsNothing) {
  ASSERT_TRUE(clone(kRepoId));
  sql("DELETE FROM status_log");
  std::optional<tovrin_zaza_lib::docs_repos::RepoLock> gate(lock_repository(kRepoId, RepoLockPurpose::Run));
  auto deletion = std::async(std::launch::async, [&] { return remove(kRepoId); });
  await_lock_users(kRepoId, 2);
  auto run = std::async(std::launch::async, [&] { return clone(kRepoId); });
  await_lock_users(kRepoId, 3);
  gate.reset();
  auto deleted = deletion.get();
  ASSERT_TRUE(deleted) << deleted.error();
  expect_run_built_nothing(run.get());

  // A run asked for after the deletion has ended builds again.
  ASSERT_TRUE(clone(kRepoId));
  EXPECT_TRUE(fs::exists(checkout() / "README.md"));
  EXPECT_EQ(indexed().size(), 1u);
}

TEST_F(RepoCommandsTest, ARunThatArrivesWhileADeletionRemovesBuildsNothing) {
  ASSERT_TRUE(clone(kRepoId));
  sql("DELETE FROM status_log");
  RemovalGate gate;
  auto deletion = std::async(std::launch::async, [&] { return remove(kRepoId); });
  ASSERT_TRUE(gate.await_held());
  auto run = std::async(std::launch::async, [&] { return clone(kRepoId); });
  await_lock_users(kRepoId, 2);
  gate.open();
  auto deleted = deletion.get();
  ASSERT_TRUE(deleted) << deleted.error();
  expect_run_built_nothing(run.get());
}

TEST_F(RepoCommandsTest, AStartDirectoryLinkedOutOfTheCheckoutIsRefusedBeforeTheIndexIsMade) {
  TempDir outside;
  write_file(outside.path() / "secret.md", "# Secret\n");
  const fs::path work = remote_dir_.path() / "work";
  fs::create_directory_symlink(outside.path(), work / "docs");
  commit_and_push(work, remote_dir_.path() / "remote.git", "linked", "main");

  tovrin_zaza_lib::log::ScopedCapture capture;
  auto reply = clone(kRepoId, "docs");
  ASSERT_FALSE(reply);
  const std::string shown = checkout().string() + "/docs";
  EXPECT_EQ(reply.error(), "Specified relative start directory not found: " + shown);
  EXPECT_EQ(std::get<1>(row()), reply.error());
  EXPECT_TRUE(fs::is_symlink(checkout() / "docs"));
  EXPECT_FALSE(fs::exists(index_dir()));
  bool recorded = false;
  for (const auto& record : capture.records()) {
    recorded |= record.find("tovrin_zaza_lib::search_idx] Relative start directory does not exist or is not a directory: " +
                            shown) != std::string::npos;
  }
  EXPECT_TRUE(recorded);
}

TEST_F(RepoCommandsTest, DeletionRemovesBothDirectoriesKeepsTheRowAndMayBeRepeated) {
  ASSERT_TRUE(clone(kRepoId));
  ASSERT_TRUE(fs::exists(checkout()));
  ASSERT_TRUE(fs::exists(index_dir()));
  for (int i = 0; i < 2; ++i) {
    auto reply = remove(kRepoId);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, shell::Json(nullptr));
    EXPECT_FALSE(fs::exists(checkout()));
    EXPECT_FALSE(fs::exists(index_dir()));
  }
  EXPECT_EQ(row(), kReady);
}

TEST_F(RepoCommandsTest, LinksAtTheCheckoutAndIndexPathsAreRemovedNotFollowed) {
  TempDir outside;
  write_file(outside.path() / "keep.md", "kept");
  fs::create_directories(checkout().parent_path());
  fs::create_directories(index_dir().parent_path());
  fs::create_directory_symlink(outside.path(), checkout());
  fs::create_symlink(outside.path() / "gone", index_dir());  // leads nowhere

  auto reply = remove(kRepoId);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_FALSE(fs::exists(fs::symlink_status(checkout())));
  EXPECT_FALSE(fs::exists(fs::symlink_status(index_dir())));
  EXPECT_EQ(read_file(outside.path() / "keep.md"), "kept");
}

TEST_F(RepoCommandsTest, ALinkLeadingNowhereAtTheCheckoutPathGivesWayToAClone) {
  fs::create_directories(checkout().parent_path());
  fs::create_symlink(dirs_.root() / "nowhere", checkout());
  ASSERT_TRUE(clone(kRepoId));
  EXPECT_EQ(status_log().front().status, "Cloning");
  EXPECT_FALSE(fs::is_symlink(checkout()));
  EXPECT_EQ(read_file(checkout() / "README.md"), "# Guide\n\nThe first text.\n");
}

}  // namespace
