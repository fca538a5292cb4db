// The ignore-file rules: a table of patterns, paths and verdicts, checked against our
// matcher and, for the same table, against `git check-ignore` so that the table itself is
// known to say what Git says.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/ignore_rules.h"
#include "temp_tree.h"

namespace {

using tovrin_zaza_lib::project_files_indexing::glob_match;
using tovrin_zaza_lib::project_files_indexing::IgnoreFile;
using tovrin_zaza_lib::project_files_indexing::IgnoreMatch;
namespace fs = std::filesystem;

// No row's path lies below a directory that its lines ignore: Git reports such paths as
// ignored through their parent, and the walker never gets there.
struct Case {
  const char* file;  // the text of a .gitignore at the root
  const char* path;  // relative to the root
  bool is_dir;
  bool ignored;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // names at any depth
      {"*.log\n", "a.log", false, true},
      {"*.log\n", "deep/er/a.log", false, true},
      {"*.log\n", "a.log.txt", false, false},
      {"*.log\n", "logs.d", true, false},
      {"*\n", "anything", false, true},
      // anchoring: a leading or middle slash ties the pattern to the file's directory
      {"/a.log\n", "a.log", false, true},
      {"/a.log\n", "sub/a.log", false, false},
      {"doc/*.txt\n", "doc/x.txt", false, true},
      {"doc/*.txt\n", "doc/sub/x.txt", false, false},
      {"doc/*.txt\n", "sub/doc/x.txt", false, false},
      {"a/b\n", "a/b", false, true},
      {"a/b\n", "x/a/b", false, false},
      {"*/b\n", "a/b", false, true},
      {"*/b\n", "a/c/b", false, false},
      // "**"
      {"**/foo\n", "foo", false, true},
      {"**/foo\n", "a/b/foo", false, true},
      {"**/foo/bar\n", "foo/bar", false, true},
      {"**/foo/bar\n", "x/y/foo/bar", false, true},
      {"abc/**\n", "abc/x", false, true},
      {"abc/**\n", "abc/x/y", false, true},
      {"abc/**\n", "abc", true, false},
      {"a/**/b\n", "a/b", false, true},
      {"a/**/b\n", "a/x/b", false, true},
      {"a/**/b\n", "a/x/y/b", false, true},
      {"a/**/b\n", "a/xb", false, false},
      {"foo/**/*.c\n", "foo/a/b/c.c", false, true},
      {"a**b\n", "axyb", false, true},
      {"x/a**b\n", "x/ac/db", false, false},
      {"a/**b\n", "a/xb", false, true},
      {"a/**b\n", "a/x/yb", false, false},
      {"**\n", "any/thing", false, true},
      {"foo/**/\n", "foo/a", true, true},
      {"foo/**/\n", "foo/a", false, false},
      // negation: the last matching line decides
      {"*.log\n!keep.log\n", "keep.log", false, false},
      {"*.log\n!keep.log\n", "other.log", false, true},
      {"!keep.log\n*.log\n", "keep.log", false, true},
      {"build/\n!build/\n", "build", true, false},
      // directory-only
      {"build/\n", "build", true, true},
      {"build/\n", "build", false, false},
      {"build/\n", "x/build", true, true},
      {"/build/\n", "x/build", true, false},
      {"a/b/\n", "a/b", true, true},
      {"a/b/\n", "a/b", false, false},
      // escapes, comments, blanks
      {"\\#notes\n", "#notes", false, true},
      {"#notes\n", "#notes", false, false},
      {"\\!important\n", "!important", false, true},
      {"foo\\ \n", "foo ", false, true},
      {"foo   \n", "foo", false, true},
      {"\\*star\n", "*star", false, true},
      {"\\*star\n", "xstar", false, false},
      {"a\\?\n", "a?", false, true},
      {"a\\?\n", "ab", false, false},
      {"# comment\n\nfoo\n", "foo", false, true},
      {"foo\r\n", "foo", false, true},
      // "?" and brackets
      {"?.c\n", "a.c", false, true},
      {"?.c\n", "ab.c", false, false},
      {"x/a?b\n", "x/a/b", false, false},
      {"[abc].txt\n", "b.txt", false, true},
      {"[abc].txt\n", "d.txt", false, false},
      {"[!abc].txt\n", "d.txt", false, true},
      {"[!abc].txt\n", "a.txt", false, false},
      {"[^abc].txt\n", "a.txt", false, false},
      {"[a-c]x\n", "bx", false, true},
      {"[a-c]x\n", "dx", false, false},
      {"[[:digit:]]*\n", "5a", false, true},
      {"[[:digit:]]*\n", "a5", false, false},
      {"[[:upper:]][[:lower:]]*\n", "Readme", false, true},
      {"[]]x\n", "]x", false, true},
      {"[a-]x\n", "-x", false, true},
      {"[!a-c]x\n", "-x", false, true},
      {"x/a[/]b\n", "x/a/b", false, false},
      {"[[:alpha:]-9]z\n", "-z", false, true},
      {"[[:nope:]]z\n", "nz", false, false},
      {"file[\n", "file[", false, false},
      // case-sensitive
      {"*.png\n", "logo.PNG", false, false},
      {"*.png\n", "logo.png", false, true},
      {"README\n", "readme", false, false},
  };
  return table;
}

std::string describe(const Case& c) {
  return std::string("lines \"") + c.file + "\" path \"" + c.path + "\"" + (c.is_dir ? "/" : "");
}

TEST(IgnoreRules, TableMatchesExpectedVerdicts) {
  for (const Case& c : cases()) {
    const IgnoreFile file = IgnoreFile::parse(c.file);
    EXPECT_EQ(file.match(c.path, c.is_dir) == IgnoreMatch::Ignore, c.ignored) << describe(c);
  }
}

TEST(IgnoreRules, TableAgreesWithGitCheckIgnore) {
  listing_test::TempDir tmp;
  listing_test::isolate_git_environment(tmp.path() / "home");
  int index = 0;
  for (const Case& c : cases()) {
    const fs::path repo = tmp.path() / ("repo" + std::to_string(index++));
    fs::create_directories(repo);
    ASSERT_EQ(listing_test::run_git(repo, "init -q"), 0);
    listing_test::write_file(repo / ".gitignore", c.file);
    if (c.is_dir) {
      fs::create_directories(repo / c.path);
    } else {
      listing_test::write_file(repo / c.path);
    }
    const int status = listing_test::run_git(
        repo, "check-ignore -q --no-index -- " + listing_test::shell_quote(c.path));
    ASSERT_TRUE(status == 0 || status == 1) << describe(c);
    EXPECT_EQ(status == 0, c.ignored) << "git disagrees with the table: " << describe(c);
  }
}

// Random ignore files built from glob pieces, each judged by git on every path of a small
// tree.
// A path counts as ignored when it or one of its parent directories matches, which is what
// both Git and the walker (which does not enter an ignored directory) make of it.
TEST(IgnoreRules, RandomPatternsAgreeWithGit) {
  listing_test::TempDir tmp;
  listing_test::isolate_git_environment(tmp.path() / "home");
  const fs::path repo = tmp.path() / "repo";
  fs::create_directories(repo);
  ASSERT_EQ(listing_test::run_git(repo, "init -q"), 0);

  // The tree: at every level the directories "a" and "ab" and the files "b", "ba", "a.c".
  std::vector<std::pair<std::string, bool>> paths;  // path, is_dir
  std::function<void(const std::string&, int)> build = [&](const std::string& dir, int depth) {
    for (const char* f : {"b", "ba", "a.c"}) {
      const std::string p = dir.empty() ? f : dir + "/" + f;
      listing_test::write_file(repo / p);
      paths.emplace_back(p, false);
    }
    for (const char* d : {"a", "ab"}) {
      const std::string p = dir.empty() ? d : dir + "/" + d;
      fs::create_directories(repo / p);
      paths.emplace_back(p, true);
      if (depth < 3) build(p, depth + 1);
    }
  };
  build("", 1);
  std::string stdin_text;
  for (const auto& [p, is_dir] : paths) stdin_text += p + '\0';
  listing_test::write_file(tmp.path() / "paths", stdin_text);

  static constexpr const char* kPieces[] = {"a", "b", "*", "**", "?", "/", "[ab]", "[!a]",
                                            "\\*", ".c", "a*", "*/", "/**/", "[a-b]",
                                            "\\a", "[[:alpha:]]", "b/"};
  // TZ_IGNORE_ROUNDS and TZ_IGNORE_SEED widen the search when run by hand.
  const char* rounds_env = std::getenv("TZ_IGNORE_ROUNDS");
  const char* seed_env = std::getenv("TZ_IGNORE_SEED");
  const int rounds = rounds_env != nullptr ? std::atoi(rounds_env) : 200;
  std::mt19937 rng(seed_env != nullptr ? static_cast<unsigned>(std::atoi(seed_env)) : 20261215u);
  for (int round = 0; round < rounds; ++round) {
    // One to three lines, some of them negations.
    std::string pattern;
    const int lines = 1 + static_cast<int>(rng() % 3);
    for (int line = 0; line < lines; ++line) {
      if (line > 0 && rng() % 2 == 0) pattern += "!";
      if (rng() % 4 == 0) pattern += "/";
      const int pieces = 1 + static_cast<int>(rng() % 4);
      for (int i = 0; i < pieces; ++i) pattern += kPieces[rng() % std::size(kPieces)];
      if (rng() % 4 == 0) pattern += "/";
      pattern += "\n";
    }
    listing_test::write_file(repo / ".gitignore", pattern);

    std::string out;
    const int status = listing_test::run_git(
        repo, "check-ignore --no-index --stdin -z -v -n < " +
                  listing_test::shell_quote((tmp.path() / "paths").string()),
        &out);
    ASSERT_TRUE(status == 0 || status == 1) << pattern;  // 1: nothing ignored
    std::vector<std::string> fields;
    for (size_t start = 0; start < out.size();) {
      const size_t end = out.find('\0', start);
      fields.push_back(out.substr(start, end - start));
      start = end + 1;
    }
    ASSERT_EQ(fields.size(), paths.size() * 4) << pattern;

    const IgnoreFile file = IgnoreFile::parse(pattern);
    for (size_t i = 0; i < paths.size(); ++i) {
      const std::string& path = fields[i * 4 + 3];
      const bool git_ignored = !fields[i * 4 + 2].empty() && fields[i * 4 + 2][0] != '!';
      bool ours = false;
      for (size_t slash = path.find('/'); !ours && slash != std::string::npos;
           slash = path.find('/', slash + 1)) {
        ours = file.match(std::string_view(path).substr(0, slash), true) == IgnoreMatch::Ignore;
      }
      const bool is_dir = fs::is_directory(repo / path);
      ours = ours || file.match(path, is_dir) == IgnoreMatch::Ignore;
      EXPECT_EQ(ours, git_ignored) << "pattern \"" << pattern << "\" path \"" << path << "\"";
    }
  }
}

TEST(IgnoreRules, NegationIsReportedAsWhitelist) {
  const IgnoreFile file = IgnoreFile::parse("*.log\n!keep.log\n");
  EXPECT_EQ(file.match("keep.log", false), IgnoreMatch::Whitelist);
  EXPECT_EQ(file.match("x.txt", false), IgnoreMatch::None);
}

TEST(IgnoreRules, ParsingKeepsOnlyPatternLines) {
  const IgnoreFile file =
      IgnoreFile::parse("\xEF\xBB\xBF# c\n\n   \n/\n!\nfoo/\n/bar\n!baz\n");
  ASSERT_EQ(file.patterns().size(), 3u);
  EXPECT_EQ(file.patterns()[0].glob, "foo");
  EXPECT_TRUE(file.patterns()[0].dir_only);
  EXPECT_FALSE(file.patterns()[0].anchored);
  EXPECT_EQ(file.patterns()[1].glob, "bar");
  EXPECT_TRUE(file.patterns()[1].anchored);
  EXPECT_TRUE(file.patterns()[2].negated);
}

TEST(GlobMatch, PathologicalStarsStayFast) {
  // Backtracking cut short: this would take ages with naive recursion.
  const std::string text(200, 'a');
  EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", text));
  EXPECT_FALSE(glob_match("**/**/**/**/**/**/**/**/**/**/x", "a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/y"));
  EXPECT_TRUE(glob_match("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a", text));

  // Runs of "**/" against seven levels: each "**/" multiplied the work before the memo.
  // Matched on a thread of its own and waited for, bounded, so a regression fails.
  std::string stars;
  for (int i = 0; i < 60; ++i) stars += "**/";
  struct Case {
    std::string pattern;
    std::string path;
    bool matches;
  };
  const Case cases[] = {
      {stars + "x", "a/b/c/d/e/f/g", false},
      {stars + "x", "a/b/c/d/e/f/x", true},
      {stars + "x", "x", true},
      {stars + "a/" + stars + "b/" + stars + "x", "a/a/a/a/b/b/b/y", false},
      {stars + "a/" + stars + "b/" + stars + "x", "q/a/r/b/s/x", true},
  };
  for (const Case& c : cases) {
    auto done = std::make_shared<std::promise<bool>>();
    auto result = done->get_future();
    std::thread([c, done] { done->set_value(glob_match(c.pattern, c.path)); }).detach();
    if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "matching " << c.pattern.size() << " bytes of \"**/\" against " << c.path
                    << " did not end within 30 s";
      std::fflush(stdout);
      std::_Exit(1);
    }
    EXPECT_EQ(result.get(), c.matches) << c.path;
  }
}

}  // namespace
