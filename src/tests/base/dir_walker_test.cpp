// The directory walker on real trees: ignore sources and their precedence (compared with
// `git ls-files --others --exclude-standard` where Git has an opinion), walk order, links,
// hidden entries, and the same result whatever the number of threads.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/dir_walker.h"
#include "temp_tree.h"

namespace {

namespace fs = std::filesystem;
using namespace tovrin_zaza_lib::project_files_indexing;
using listing_test::write_file;

struct Walked {
  std::vector<WalkEntry> entries;
  std::vector<std::string> errors;
};

Walked walk(const std::string& root, WalkOptions options) {
  Walked out;
  walk_directory(root, options, [&](const WalkItem& item) {
    if (item) out.entries.push_back(*item);
    else out.errors.push_back(item.error());
  });
  return out;
}

// walk() on a thread of its own, waited for at most `limit`. A walk that does not end is
// a failure that cannot be cleaned up after (nothing stops the thread), so the test
// program ends there rather than hang.
Walked walk_within(const std::string& root, WalkOptions options, std::chrono::seconds limit) {
  auto done = std::make_shared<std::promise<Walked>>();
  auto result = done->get_future();
  std::thread([root, options, done] { done->set_value(walk(root, options)); }).detach();
  if (result.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "the walk of " << root << " did not end within " << limit.count() << " s";
    std::fflush(stdout);
    std::_Exit(1);
  }
  return result.get();
}

std::set<std::string> relative_paths(const Walked& w, bool files_only = false) {
  std::set<std::string> out;
  for (const WalkEntry& e : w.entries) {
    if (e.depth == 0) continue;
    if (files_only && e.kind == EntryKind::Directory) continue;
    out.insert(std::string(e.relative()));
  }
  return out;
}

class DirWalkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listing_test::isolate_git_environment(tmp_.path() / "home");
    root_ = tmp_.path() / "root";
    fs::create_directories(root_);
  }

  void git_init(const fs::path& dir) {
    fs::create_directories(dir);
    ASSERT_EQ(listing_test::run_git(dir, "init -q"), 0);
  }

  // Walks root_ on a thread of its own and waits, bounded, for it. A walk that has not
  // finished by then is taken as stalled on `fifo`: the FIFO is opened for writing so that
  // the stalled reader returns and the thread can be joined, and the result is empty.
  std::optional<Walked> walk_unless_stalled_on(const fs::path& fifo) {
    auto done = std::make_shared<std::promise<Walked>>();
    auto result = done->get_future();
    std::thread walker([root = root_.string(), done] { done->set_value(walk(root, WalkOptions{})); });
    const bool finished = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!finished) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    walker.join();
    if (!finished) return std::nullopt;
    return result.get();
  }

  listing_test::TempDir tmp_;
  fs::path root_;
};

TEST_F(DirWalkerTest, AgreesWithGitOnUntrackedFiles) {
  git_init(root_);
  write_file(root_ / ".gitignore", "*.log\n!keep.log\n/top-only.txt\nbuild/\ndoc/**/*.tmp\n");
  write_file(root_ / "sub" / ".gitignore", "!again.log\nlocal.txt\n/anchored.txt\n");
  write_file(root_ / ".git" / "info" / "exclude", "excluded-by-repo.txt\n");
  write_file(tmp_.path() / "home" / "xdg" / "git" / "ignore", "*.globalignored\n");
  for (const char* f : {"a.txt", "a.log", "keep.log", "top-only.txt", "sub/top-only.txt",
                        "sub/again.log", "sub/other.log", "sub/local.txt", "sub/anchored.txt",
                        "sub/deeper/anchored.txt", "sub/deeper/local.txt", "build/out.o.txt",
                        "x/build/y.txt", "doc/a/b/c.tmp", "doc/c.tmp", "tmp/c.tmp",
                        "excluded-by-repo.txt", "sub/excluded-by-repo.txt", "z.globalignored",
                        "Build/kept.txt"}) {
    write_file(root_ / f);
  }
  WalkOptions options;
  options.skip_hidden = false;
  options.dot_ignore_files = false;
  options.extra_ignore_lines = {"/.git/", ".gitignore"};
  const Walked walked = walk(root_.string(), options);
  EXPECT_TRUE(walked.errors.empty());

  std::string out;
  ASSERT_EQ(listing_test::run_git(root_, "ls-files --others --exclude-standard -z", &out), 0);
  std::set<std::string> git_files;
  for (size_t start = 0; start < out.size();) {
    const size_t end = out.find('\0', start);
    std::string path = out.substr(start, end - start);
    if (path != ".gitignore" && path != "sub/.gitignore") git_files.insert(path);
    start = end + 1;
  }
  EXPECT_EQ(relative_paths(walked, true), git_files);
  EXPECT_TRUE(git_files.contains("sub/again.log"));
  EXPECT_FALSE(git_files.contains("z.globalignored"));
}

TEST_F(DirWalkerTest, DotIgnoreOutranksGitignoreAndExtraLinesOutrankBoth) {
  write_file(root_ / ".gitignore", "*.txt\n");
  write_file(root_ / ".ignore", "!keep.txt\n*.md\n");
  write_file(root_ / "sub" / ".gitignore", "!README.md\n");
  for (const char* f : {"keep.txt", "drop.txt", "README.md", "sub/README.md", "forced.c"}) {
    write_file(root_ / f);
  }
  WalkOptions options;
  options.extra_ignore_lines = {"forced.c"};
  const Walked walked = walk(root_.string(), options);
  // .ignore decides README.md everywhere, even against a deeper .gitignore.
  EXPECT_EQ(relative_paths(walked), (std::set<std::string>{"keep.txt", "sub"}));
}

TEST_F(DirWalkerTest, ParentIgnoreFilesApplyToTheRoot) {
  git_init(tmp_.path());
  write_file(tmp_.path() / ".gitignore", "*.gen\nroot/skip/\n");
  write_file(tmp_.path() / ".git" / "info" / "exclude", "*.excl\n");
  for (const char* f : {"a.gen", "a.excl", "a.c", "skip/x.c", "deep/skip/y.c"}) {
    write_file(root_ / f);
  }
  Walked walked = walk(root_.string(), WalkOptions{});
  EXPECT_EQ(relative_paths(walked),
            (std::set<std::string>{"a.c", "deep", "deep/skip", "deep/skip/y.c"}));

  WalkOptions no_parents;
  no_parents.parent_ignore_files = false;
  walked = walk(root_.string(), no_parents);
  // The repository's exclude file still applies; the parent's .gitignore does not.
  EXPECT_TRUE(relative_paths(walked).contains("a.gen"));
  EXPECT_FALSE(relative_paths(walked).contains("a.excl"));
}

TEST_F(DirWalkerTest, NestedRepositoryHasItsOwnRules) {
  git_init(root_);
  write_file(root_ / ".gitignore", "*.tmp\n");
  git_init(root_ / "nested");
  write_file(root_ / "nested" / ".git" / "info" / "exclude", "secret\n");
  for (const char* f : {"a.tmp", "secret", "nested/b.tmp", "nested/secret", "nested/c.c"}) {
    write_file(root_ / f);
  }
  const Walked walked = walk(root_.string(), WalkOptions{});
  EXPECT_EQ(relative_paths(walked),
            (std::set<std::string>{"secret", "nested", "nested/b.tmp", "nested/c.c"}));
}

TEST_F(DirWalkerTest, GlobalExcludesFileFromRepositoryConfig) {
  git_init(root_);
  // Dotfile managers keep the user's files as links; they must be followed.
  write_file(tmp_.path() / "home" / "dotfiles" / "ignores", "*.bak\n");
  fs::create_symlink("dotfiles/ignores", tmp_.path() / "home" / "my-ignores");
  write_file(root_ / ".git" / "config",
             "[core]\n\trepositoryformatversion = 0\n[core \"x\"]\n\texcludesFile = nothing\n"
             "[Core]\n\tExcludesFile = \"~/my-ignores\" ; the user's list\n");
  write_file(root_ / "a.bak");
  write_file(root_ / "a.c");
  EXPECT_EQ(relative_paths(walk(root_.string(), WalkOptions{})), (std::set<std::string>{"a.c"}));
}

TEST_F(DirWalkerTest, HiddenEntriesLinksAndOrder) {
  write_file(root_ / ".env", "SECRET=1");
  write_file(root_ / ".hidden" / "inside.txt");
  write_file(root_ / "src" / "a" / "b" / "c.txt");
  write_file(root_ / "src" / "a" / "d.txt");
  write_file(root_ / "src" / "e.txt");
  write_file(root_ / "f.txt");
  fs::create_directory_symlink("src", root_ / "link");
  // A trailing slash on the root is not doubled.
  const Walked walked = walk(root_.string() + "/", WalkOptions{});
  ASSERT_FALSE(walked.entries.empty());
  EXPECT_EQ(walked.entries[0].depth, 0u);
  EXPECT_EQ(walked.entries[0].relative(), "");
  EXPECT_EQ(relative_paths(walked),
            (std::set<std::string>{"src", "src/a", "src/a/b", "src/a/b/c.txt", "src/a/d.txt",
                                   "src/e.txt", "f.txt", "link"}));
  for (const WalkEntry& e : walked.entries) {
    if (e.relative() == "link") {
      EXPECT_EQ(e.kind, EntryKind::Symlink);
      EXPECT_EQ(e.size, 3u);  // the link's own size: "src"
    }
    if (e.depth > 0) {
      EXPECT_EQ(e.path, root_.string() + "/" + std::string(e.relative()));
      EXPECT_EQ(e.depth, static_cast<size_t>(std::count(e.path.begin() + e.relative_offset,
                                                        e.path.end(), '/')) + 1);
    }
  }
  // Depth first: every directory's contents follow it directly, as one block.
  for (size_t i = 0; i < walked.entries.size(); ++i) {
    if (walked.entries[i].kind != EntryKind::Directory || i == 0) continue;
    const std::string prefix = std::string(walked.entries[i].relative()) + "/";
    size_t j = i + 1;
    while (j < walked.entries.size() && walked.entries[j].relative().starts_with(prefix)) ++j;
    for (size_t k = j; k < walked.entries.size(); ++k) {
      EXPECT_FALSE(walked.entries[k].relative().starts_with(prefix))
          << walked.entries[k].relative() << " is apart from " << prefix;
    }
  }
}

TEST_F(DirWalkerTest, SameOrderWithOneOrManyThreads) {
  for (int d = 0; d < 30; ++d) {
    for (int f = 0; f < 20; ++f) {
      write_file(root_ / ("d" + std::to_string(d)) / ("e" + std::to_string(d % 4)) /
                 ("f" + std::to_string(f)));
    }
  }
  WalkOptions one;
  one.threads = 1;
  WalkOptions many;
  many.threads = 8;
  const Walked a = walk(root_.string(), one);
  const Walked b = walk(root_.string(), many);
  ASSERT_EQ(a.entries.size(), 1u + 30 * 2 + 30 * 20);
  ASSERT_EQ(a.entries.size(), b.entries.size());
  for (size_t i = 0; i < a.entries.size(); ++i) EXPECT_EQ(a.entries[i].path, b.entries[i].path);
}

TEST_F(DirWalkerTest, LinkedIgnoreFileInTheTreeIsNotRead) {
  write_file(tmp_.path() / "elsewhere", "*.c\n");
  fs::create_symlink(tmp_.path() / "elsewhere", root_ / ".gitignore");
  write_file(root_ / "a.c");
  EXPECT_EQ(relative_paths(walk(root_.string(), WalkOptions{})), (std::set<std::string>{"a.c"}));
}

// An ignore file that is not a regular file (here a FIFO nobody writes to) must not stall
// the walk: it is reported and skipped, and the rest of the tree is listed.
TEST_F(DirWalkerTest, IgnoreFileThatIsAFifoDoesNotStallTheWalk) {
  write_file(root_ / "a.c");
  write_file(root_ / "sub" / "b.c");
  const fs::path fifo = root_ / "sub" / ".gitignore";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::optional<Walked> result = walk_unless_stalled_on(fifo);
  ASSERT_TRUE(result.has_value()) << "the walk stalled on a FIFO named .gitignore";
  const Walked& walked = *result;
  EXPECT_EQ(relative_paths(walked, true), (std::set<std::string>{"a.c", "sub/b.c"}));
  ASSERT_EQ(walked.errors.size(), 1u);
  EXPECT_NE(walked.errors[0].find(fifo.string()), std::string::npos) << walked.errors[0];
}

// The same for the repository's config file, which is read to find core.excludesFile: a
// FIFO there (a ".git" file may point anywhere) is skipped, not waited on.
TEST_F(DirWalkerTest, RepositoryConfigThatIsAFifoDoesNotStallTheWalk) {
  write_file(root_ / "a.c");
  write_file(root_ / ".git", "gitdir: gd\n");
  fs::create_directories(root_ / "gd");
  const fs::path fifo = root_ / "gd" / "config";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::optional<Walked> result = walk_unless_stalled_on(fifo);
  ASSERT_TRUE(result.has_value()) << "the walk stalled on a FIFO named config in the Git directory";
  EXPECT_TRUE(relative_paths(*result, true).contains("a.c"));
}

TEST_F(DirWalkerTest, RootThatCannotBeReadIsAnError) {
  const Walked walked = walk((root_ / "missing").string(), WalkOptions{});
  EXPECT_TRUE(walked.entries.empty());
  ASSERT_EQ(walked.errors.size(), 1u);
  EXPECT_EQ(walked.errors[0], (root_ / "missing").string() + ": No such file or directory");
}

TEST_F(DirWalkerTest, VisitorExceptionStopsTheWalk) {
  for (int i = 0; i < 50; ++i) write_file(root_ / ("d" + std::to_string(i)) / "f");
  int seen = 0;
  EXPECT_THROW(walk_directory(root_.string(), WalkOptions{},
                              [&](const WalkItem&) {
                                if (++seen == 10) throw std::runtime_error("stop");
                              }),
               std::runtime_error);
  EXPECT_EQ(seen, 10);
}

// Hostile ignore files and roots: each walk ends, with what can be listed listed.
TEST_F(DirWalkerTest, HostileRootsAndIgnoreFilesEndTheWalk) {
  fs::path deep = root_;
  for (const char* part : {"a", "b", "c", "d", "e", "f", "g"}) deep /= part;
  write_file(deep / "leaf.c");
  write_file(root_ / "top.c");

  // A NUL would cut every path at the root, so each child would reopen the root.
  const std::string with_nul = root_.string() + std::string(1, '\0') + "tail";
  Walked nul = walk_within(with_nul, WalkOptions{}, std::chrono::seconds(30));
  EXPECT_TRUE(nul.entries.empty());
  EXPECT_EQ(nul.errors, std::vector<std::string>{with_nul + ": the path holds a NUL character"});

  // A run of "**/" (182 bytes here) costs a factor per "**/" to a naive matcher.
  std::string stars;
  for (int i = 0; i < 60; ++i) stars += "**/";
  write_file(root_ / ".gitignore", stars + "x\n");
  Walked starred = walk_within(root_.string(), WalkOptions{}, std::chrono::seconds(30));
  EXPECT_TRUE(starred.errors.empty());
  EXPECT_EQ(relative_paths(starred, true), (std::set<std::string>{"top.c", "a/b/c/d/e/f/g/leaf.c"}));

  // An ignore file above 64 MiB (sparse: only its size counts) is reported, not read.
  write_file(root_ / "a" / ".gitignore", "");
  fs::resize_file(root_ / "a" / ".gitignore", (64u << 20) + 1);
  Walked huge = walk_within(root_.string(), WalkOptions{}, std::chrono::seconds(30));
  EXPECT_EQ(huge.errors, std::vector<std::string>{(root_ / "a" / ".gitignore").string() +
                                                  ": larger than 67108864 bytes (64 MiB), not read"});
  EXPECT_EQ(relative_paths(huge, true), (std::set<std::string>{"top.c", "a/b/c/d/e/f/g/leaf.c"}));
}

}  // namespace
