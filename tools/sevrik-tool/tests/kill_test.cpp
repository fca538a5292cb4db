// The kill test: a child process (commit_loop.cpp) indexes and commits into one index in a
// loop and is sent SIGKILL at a random moment after a random number of acknowledged
// commits, many times over. After each kill the index opens at the last commit the child
// acknowledged or at the one it was writing (announced as prepared), holds exactly that
// commit's documents, and passes the integrity check; the next child carries on from it.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "check.h"
#include "directory/mmap_directory.h"
#include "index/index.h"
#include "tests/directory/test_support.h"
#include "tests/test_seed.h"

extern char** environ;

namespace sevrik_tool::testing {
namespace {
using namespace sevrik;
namespace fs = std::filesystem;

constexpr int kKills = 20;

struct Commit {
  uint64_t opstamp = 0;
  uint64_t docs = 0;
  bool operator==(const Commit&) const = default;
};

// One run of the child: started, killed after `commits` acknowledged commits and `delay`,
// and every line it wrote.
struct ChildRun {
  std::optional<Commit> committed;  // the last acknowledged commit
  std::optional<Commit> prepared;   // a commit announced after it, if any
  std::string stderr_tail;
};

ChildRun run_and_kill(const fs::path& index, int commits, std::chrono::microseconds delay) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  const std::string program = SEVRIK_COMMIT_LOOP;
  const std::string folder = index.string();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(folder.c_str()), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  ChildRun run;
  std::string pending;
  int acknowledged = 0;
  bool killed = false;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;  // the child is gone (killed, or ended on an error)
    pending.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      std::istringstream line(pending.substr(0, nl));
      std::string word;
      Commit c;
      line >> word >> c.opstamp >> c.docs;
      if (word == "prepared") {
        run.prepared = c;
      } else if (word == "committed") {
        run.committed = c;
        run.prepared.reset();
        ++acknowledged;
      }
    }
    if (!killed && acknowledged >= commits) {
      std::this_thread::sleep_for(delay);  // a random moment of the next commit
      ::kill(pid, SIGKILL);
      killed = true;
    }
  }
  ::close(out[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself, status " << status;
  return run;
}

TEST(KillTest, EveryKillLeavesAnAcknowledgedOrTheWrittenCommitAndACheckedIndex) {
  std::mt19937_64 rng(sevrik::testing::test_seed());
  const sevrik::testing::TempDir tmp;
  const fs::path& folder = tmp.path();
  std::optional<Commit> last;  // the commit the index holds
  for (int k = 0; k < kKills; ++k) {
    const int commits = std::uniform_int_distribution<int>(0, 3)(rng);
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20'000)(rng));
    SCOPED_TRACE("kill " + std::to_string(k) + " after " + std::to_string(commits) + " commits and " +
                 std::to_string(delay.count()) + " us");
    const ChildRun run = run_and_kill(folder, commits, delay);
    if (HasFailure()) break;
    // The commit the index held before this child's last prepared one: the child's last
    // acknowledged commit, else the one the previous child left, else a new index's first
    // meta.json (opstamp 0, no document), written on creation.
    std::vector<Commit> allowed;
    if (run.committed) allowed.push_back(*run.committed);
    else if (last) allowed.push_back(*last);
    else allowed.push_back(Commit{0, 0});
    if (run.prepared) allowed.push_back(*run.prepared);

    auto dir = MmapDirectory::open(folder);
    ASSERT_TRUE(dir.has_value());
    auto index = Index::open(*dir);
    // Killed while creating the index, before it announced anything.
    if (!index && !last && !run.committed && !run.prepared) continue;
    ASSERT_TRUE(index.has_value()) << index.error().to_string();
    auto metas = index->load_metas();
    ASSERT_TRUE(metas.has_value());
    Commit found{metas->opstamp, 0};
    for (const auto& meta : metas->segments) found.docs += meta.num_docs();
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), found), allowed.end())
        << "opened at opstamp " << found.opstamp << " with " << found.docs << " documents";
    const CheckReport report = check_index(*dir);
    for (const auto& p : report.problems) ADD_FAILURE() << p;
    EXPECT_EQ(report.num_docs, found.docs);
    last = found;
  }
}

}  // namespace
}  // namespace sevrik_tool::testing
