#include "docs_repos/git_error.h"
#include "docs_repos/url_redaction.h"

#include <gtest/gtest.h>

namespace {

using namespace tovrin_zaza_lib::docs_repos;

TEST(GitErrorText, ClassAndCodeSuffixes) {
  struct Case {
    const char* message;
    int klass;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"boom", 12, -3, "boom; class=Net (12); code=NotFound (-3)"},
      {"boom", 0, -1, "boom"},
      {"boom", 1, -37, "boom; class=NoMemory (1); code=Timeout (-37)"},
      {"boom", 34, -16, "boom; class=Http (34); code=Auth (-16)"},
      {"boom", 35, -2, "boom"},
      {"boom", -1, -23, "boom"},
      {"boom", 23, -30, "boom; class=Ssh (23)"},
      {"boom", 0, -22, "boom; code=Uncommitted (-22)"},
      {"boom", 0, -33, "boom; code=HashsumMismatch (-33)"},
      {"", 0, -1, "an unknown git error occurred"},
      {"", 16, -17, "an unknown git error occurred; class=Ssl (16); code=Certificate (-17)"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_git_error(c.message, c.klass, c.code), c.text) << c.klass << " " << c.code;
}

TEST(GitErrorText, EveryTableEntry) {
  const char* classes[] = {"NoMemory", "Os",       "Invalid",  "Reference",  "Zlib",  "Repository", "Config",
                           "Regex",    "Odb",      "Index",    "Object",     "Net",   "Tag",        "Tree",
                           "Indexer",  "Ssl",      "Submodule", "Thread",    "Stash", "Checkout",   "FetchHead",
                           "Merge",    "Ssh",      "Filter",   "Revert",     "Callback", "CherryPick", "Describe",
                           "Rebase",   "Filesystem", "Patch",  "Worktree",   "Sha1",  "Http"};
  for (int k = 1; k <= 34; ++k) EXPECT_EQ(git_error_class_name(k), classes[k - 1]) << k;
  EXPECT_FALSE(git_error_class_name(0));
  const char* codes[] = {"NotFound", "Exists", "Ambiguous", "BufSize", "User", "BareRepo", "UnbornBranch",
                         "Unmerged", "NotFastForward", "InvalidSpec", "Conflict", "Locked", "Modified", "Auth",
                         "Certificate", "Applied", "Peel", "Eof", "Invalid", "Uncommitted"};
  for (int c = -3; c >= -22; --c) EXPECT_EQ(git_error_code_name(c), codes[-c - 3]) << c;
  for (int c : {0, -1, -2, -23, -24, -29, -30, -31, -32, -38}) EXPECT_FALSE(git_error_code_name(c)) << c;
  const char* late[] = {"HashsumMismatch", "IndexDirty", "ApplyFail", "Owner", "Timeout"};
  for (int c = -33; c >= -37; --c) EXPECT_EQ(git_error_code_name(c), late[-c - 33]) << c;
}

TEST(UrlRedaction, HidesOnlyThePassword) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:token@host/repo.git", "https://user:***@host/repo.git"},
      {"failed to connect to 'https://a:b@h:8443/x' now", "failed to connect to 'https://a:***@h:8443/x' now"},
      {"https://user@host/repo.git", "https://user@host/repo.git"},
      {"ssh://git@host:22/r.git and http://u:p:q@h/", "ssh://git@host:22/r.git and http://u:***@h/"},
      {"https://host/a:b@c", "https://host/a:b@c"},
      {"git@host:repo.git", "git@host:repo.git"},
      {"no url here", "no url here"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(redact_url_passwords(in), out) << in;
  EXPECT_EQ(format_git_error("bad 'https://u:secret@h/r'", 34, -1), "bad 'https://u:***@h/r'; class=Http (34)");
}

}  // namespace
