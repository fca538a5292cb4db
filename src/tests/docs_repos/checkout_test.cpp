/*
 * Runs clone_or_update_checkout against a bare repository on the local disk. Each test pushes
 * commits from the work clone, clones or updates the checkout, and compares the files or the error
 * text. The `existed` flag picks the path: false clones, true opens what is already at the
 * checkout path and updates it, so tests of a normal update call run(false) first. Every test has
 * its own temporary directory.
 */
#include "docs_repos/checkout.h"

#include "base/logger.h"
#include "git_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace tovrin_zaza_lib;
using docs_repos::CheckoutRequest;
using tz_git_test::git;
using tz_git_test::quote;
using tz_git_test::read_file;
using tz_git_test::sh;
using tz_git_test::TempDir;
using tz_git_test::write_file;
namespace fs = std::filesystem;

// A bare remote with branch main holding Markdown files, and a work clone to push from.
class LocalRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    sh(git() + " init -q --bare " + quote(bare()));
    sh(git() + " init -q " + quote(work()));
    write_file(work() / "README.md", "# Hello\n");
    write_file(work() / "docs/guide.md", "# Guide\nfirst\n");
    commit_and_push("first", "main");
  }
  fs::path bare() const { return dir_.path() / "remote.git"; }
  fs::path work() const { return dir_.path() / "work"; }
  fs::path checkout() const { return dir_.path() / "docs_repos" / "r1"; }
  void commit_and_push(const std::string& message, const std::string& branch) {
    tz_git_test::commit_and_push(work(), bare(), message, branch);
  }
  // An empty `url` stands for the bare remote, so only tests about a different address need to
  // pass one.
  std::expected<void, std::string> run(bool existed, std::string url = {}) {
    return docs_repos::clone_or_update_checkout(
        CheckoutRequest{"r1", url.empty() ? bare().string() : url, checkout(), existed});
  }

  TempDir dir_;
};

TEST_F(LocalRemote, CloneThenUpdate) {
  // The streamed run(false) is evaluated only when the assertion fails; on success the clone runs
  // once.
  ASSERT_TRUE(run(false)) << run(false).error();
  EXPECT_EQ(read_file(checkout() / "docs/guide.md"), "# Guide\nfirst\n");

  write_file(work() / "docs/guide.md", "# Guide\nsecond\n");
  write_file(work() / "new.md", "# New\n");
  commit_and_push("second", "main");
  // The two local changes are treated differently: the edit of a tracked file is overwritten by
  // the update, while the untracked file survives it.
  write_file(checkout() / "README.md", "local edit\n");
  write_file(checkout() / "untracked.md", "mine\n");

  log::ScopedCapture capture;
  // The host cannot be resolved, so success shows that an update fetches from the origin stored in
  // the checkout and not from the request's address.
  const auto updated = run(true, "https://ignored.invalid/r.git");
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(read_file(checkout() / "docs/guide.md"), "# Guide\nsecond\n");
  EXPECT_EQ(read_file(checkout() / "new.md"), "# New\n");
  EXPECT_EQ(read_file(checkout() / "README.md"), "# Hello\n");
  EXPECT_EQ(read_file(checkout() / "untracked.md"), "mine\n");
  EXPECT_NE(capture.records().back().find("Successfully updated repo r1"), std::string::npos);
}

TEST_F(LocalRemote, FailedCloneLeavesNoDirectory) {
  const auto r = run(false, (dir_.path() / "missing.git").string());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to clone repo r1: ")) << r.error();
  EXPECT_FALSE(fs::exists(checkout()));
}

TEST_F(LocalRemote, UpdateOfSomethingThatIsNoRepository) {
  // Opening must fail for both kinds of obstacle: first a plain file at the checkout path, then a
  // directory without a repository in it.
  write_file(checkout(), "a plain file\n");
  auto r = run(true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to open existing repository at '" + checkout().string() + "': ")) << r.error();
  fs::remove(checkout());
  fs::create_directories(checkout() / "sub");
  r = run(true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to open existing repository at '")) << r.error();
}

TEST_F(LocalRemote, RemoteNotNamedOrigin) {
  ASSERT_TRUE(run(false));
  // The repository itself stays valid, so opening it succeeds and the lookup of origin is the step
  // that fails.
  sh("cd " + quote(checkout()) + " && " + git() + " remote rename origin upstream");
  const auto r = run(true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to find remote 'origin' in repo r1: ")) << r.error();
}

TEST_F(LocalRemote, UpdateStaysOnTheDefaultBranch) {
  // The name sorts before main, so code that took the first branch in the list would check out the
  // wrong text.
  sh("cd " + quote(work()) + " && " + git() + " checkout -q -b aaa");
  write_file(work() / "docs/guide.md", "# Guide\naaa\n");
  commit_and_push("aaa", "aaa");
  ASSERT_TRUE(run(false));
  EXPECT_EQ(read_file(checkout() / "docs/guide.md"), "# Guide\nfirst\n");

  // Both branches move on before the update, so the fetch has two heads to choose from; picking
  // aaa would leave "aaa two" in the guide.
  write_file(work() / "docs/guide.md", "# Guide\naaa two\n");
  commit_and_push("aaa2", "aaa");
  sh("cd " + quote(work()) + " && " + git() + " checkout -q main");
  write_file(work() / "docs/guide.md", "# Guide\nmain two\n");
  commit_and_push("main2", "main");
  ASSERT_TRUE(run(true));
  EXPECT_EQ(read_file(checkout() / "docs/guide.md"), "# Guide\nmain two\n");
}

TEST_F(LocalRemote, EmptyRemoteUpdateIsAWarningAndSuccess) {
  const fs::path empty = dir_.path() / "empty.git";
  sh(git() + " init -q --bare " + quote(empty));
  // The checkout is made by hand with an origin that has no commits. The fetch then brings no head
  // to move to, which must count as success.
  sh(git() + " init -q " + quote(checkout()) + " && cd " + quote(checkout()) + " && " + git() + " remote add origin " +
     quote(empty));
  log::ScopedCapture capture;
  ASSERT_TRUE(run(true));
  bool warned = false;
  // Searches all records, since the warning need not be the last one.
  for (const auto& r : capture.records()) warned |= r.find("Failed to find FETCH_HEAD ref after fetch in repo r1") != std::string::npos;
  EXPECT_TRUE(warned);
}

}  // namespace
