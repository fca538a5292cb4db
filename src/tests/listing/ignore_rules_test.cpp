// The ignore-file rules: a table of patterns, paths and verdicts, checked against our
// matcher and, for the same table, against `git check-ignore` so that the table itself is
// known to say what Git says.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "project_files_indexing/ignore_rules.h"
#include "temp_tree.h"

namespace {

using tovrin_zaza_lib::project_files_indexing::glob_match;
using tovrin_zaza_lib::project_files_indexing::IgnoreFile;
using tovrin_zaza_lib::project_files_indexing::IgnoreMatch;
namespace fs = std::filesystem;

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
}

}  // namespace
