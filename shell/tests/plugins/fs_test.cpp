#include "plugin_call.h"
#include "shell/dialog.h"
#include "shell/fs_scope.h"
#include "shell/plugins.h"

#include <sys/stat.h>

#include <fstream>

namespace shell {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

Json bytes_of(const std::string& text) { return Json(std::vector<std::uint8_t>(text.begin(), text.end())); }

// home/ and outside/ side by side in a temporary directory, so that outside/ is not below home.
class FsScope : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(kPickDirVariable);
    home = tmp.path() / "home";
    outside = tmp.path() / "outside";
    write_file(home / "notes.txt", "hello");
    write_file(home / "sub/deep/file.md", "# deep");
    write_file(home / ".ssh/id_ed25519", "private");
    write_file(outside / "secret.txt", "outside");
    write_file(outside / "picked/child.txt", "child");
    write_file(outside / "picked/.env", "TOKEN=1");
    write_file(outside / "picked/sub/grandchild.txt", "grandchild");
    write_file(outside / "other/file.txt", "other");
    // A project in a dot-folder of home, and one outside home.
    for (const char* file : {".dotfiles/proj/a.txt", ".dotfiles/proj/src/deep/b.c", ".dotfiles/proj/.env",
                             ".dotfiles/proj/src/.git/config", ".dotfiles/other.txt"}) {
      write_file(home / file, file);
    }
    write_file(outside / "proj/src/c.txt", "c");
    fs::create_symlink(outside / "secret.txt", home / "link_out.txt");
    fs::create_symlink(outside, home / "outside_dir");
    fs::create_symlink(home / "notes.txt", home / "link_in.txt");
    fs::create_symlink(outside / "picked/sub/grandchild.txt", outside / "picked/to_grandchild.txt");
    fs::create_directories(home / "folder");
    ASSERT_EQ(mkfifo((home / "pipe").c_str(), 0600), 0);
    page = std::make_unique<test::Page>(home);
    page->add(make_dialog_plugin());
    page->add(make_fs_plugin());
  }
  void TearDown() override { unsetenv(kPickDirVariable); }

  CommandResult read(const fs::path& path) { return page->invoke("plugin:fs|read_text_file", {{"path", path.string()}}); }
  CommandResult exists(const fs::path& path) { return page->invoke("plugin:fs|exists", {{"path", path.string()}}); }
  CommandResult pick(const fs::path& path, Json options) {
    setenv(kPickDirVariable, path.c_str(), 1);
    return page->invoke("plugin:dialog|open", {{"options", options}});
  }

  test::TempDir tmp;
  fs::path home, outside;
  std::unique_ptr<test::Page> page;
};

std::string forbidden(const fs::path& path) { return "forbidden path: " + path.string(); }

// Each path's read is refused as outside the scope.
void expect_refused(test::Page& page, std::initializer_list<fs::path> paths) {
  for (const fs::path& path : paths) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(page.invoke("plugin:fs|read_text_file", {{"path", path.string()}}),
              CommandResult(std::unexpected(forbidden(path))));
  }
}

TEST_F(FsScope, ReadsBelowHomeAndRefusesEverythingElse) {
  struct Case {
    fs::path path;
    std::optional<std::string> content;  // nothing: refused as forbidden
  };
  const Case cases[] = {
      {home / "notes.txt", "hello"},
      {home / "sub/deep/file.md", "# deep"},
      {home / "link_in.txt", "hello"},           // a link that stays inside home
      {home / "sub/../notes.txt", "hello"},      // normalised before the check
      {outside / "secret.txt", std::nullopt},
      {"/etc/hostname", std::nullopt},
      {home / "link_out.txt", std::nullopt},     // a link inside home pointing outside
      {home / "outside_dir/secret.txt", std::nullopt},
      {home / "../outside/secret.txt", std::nullopt},
      {home / ".ssh/id_ed25519", std::nullopt},  // dot-names below home stay closed
      {home, std::nullopt},
      {"notes.txt", std::nullopt},               // relative
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto result = read(c.path);
    if (c.content) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, bytes_of(*c.content));
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), forbidden(c.path));
    }
  }
}

TEST_F(FsScope, ExistsAnswersInsideTheScopeAndRefusesOutside) {
  EXPECT_EQ(exists(home / "notes.txt"), CommandResult(true));
  EXPECT_EQ(exists(home / "missing.txt"), CommandResult(false));
  EXPECT_EQ(exists(home / "no/such/dir/file"), CommandResult(false));
  EXPECT_EQ(exists(home / "folder"), CommandResult(true));
  for (const fs::path& path : {outside / "secret.txt", outside / "missing.txt", home / "link_out.txt",
                               home / "outside_dir/secret.txt", home / ".ssh/id_ed25519", fs::path("/")}) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(exists(path), CommandResult(std::unexpected(forbidden(path))));
  }
}

TEST_F(FsScope, ReadFailuresAndTheBytesAsStored) {
  write_file(home / "binary.bin", std::string("\xEF\xBB\xBFok\xFF\x00", 6));
  EXPECT_EQ(read(home / "binary.bin"), CommandResult(bytes_of(std::string("\xEF\xBB\xBFok\xFF\x00", 6))));
  write_file(home / "empty.txt", "");
  EXPECT_EQ(read(home / "empty.txt"), CommandResult(Json::array()));

  EXPECT_EQ(read(home / "missing.txt"),
            CommandResult(std::unexpected("failed to read file " + (home / "missing.txt").string() +
                                          ": No such file or directory")));
  EXPECT_EQ(read(home / "folder"),
            CommandResult(std::unexpected("failed to read file " + (home / "folder").string() + ": Is a directory")));
  auto fifo = read(home / "pipe");  // must not wait for a writer
  ASSERT_FALSE(fifo.has_value());
  EXPECT_NE(fifo.error().find("failed to read file"), std::string::npos);

  // A file above 32 MiB is refused before it is read (a sparse one here: its size is all
  // that counts).
  const fs::path big = home / "big.log";
  write_file(big, "");
  fs::resize_file(big, (32u << 20) + 1);
  EXPECT_EQ(read(big), CommandResult(std::unexpected("failed to read file " + big.string() +
                                                     ": the file is larger than 33554432 bytes (32 MiB), the most that is read")));
}

TEST_F(FsScope, ArgumentsMustBeAPathString) {
  EXPECT_EQ(page->invoke("plugin:fs|read_text_file", {{"options", nullptr}}),
            CommandResult(std::unexpected(std::string("invalid args `path` for command `read_text_file`: expected a string"))));
  EXPECT_EQ(page->invoke("plugin:fs|exists", {{"path", 7}}),
            CommandResult(std::unexpected(std::string("invalid args `path` for command `exists`: expected a string"))));
  EXPECT_TRUE(page->invoke("plugin:fs|exists", {{"path", (home / "notes.txt").string()}, {"options", nullptr}}));
}

TEST_F(FsScope, CommandsWithoutAGrantNeverReachThePlugin) {
  write_file(home / "target.txt", "unchanged");
  auto result = page->invoke("plugin:fs|write_text_file", {{"path", (home / "target.txt").string()}, {"data", "x"}});
  EXPECT_EQ(result, CommandResult(std::unexpected(std::string("Command plugin:fs|write_text_file not allowed by ACL"))));
  EXPECT_EQ(read(home / "target.txt"), CommandResult(bytes_of("unchanged")));
  EXPECT_EQ(page->invoke("plugin:fs|read_text_file", {{"path", (home / "notes.txt").string()}}, "main",
                         "https://evil.example"),
            CommandResult(std::unexpected(std::string("Command plugin:fs|read_text_file not allowed by ACL"))));
}

TEST_F(FsScope, APickedFolderOpensItsDirectEntriesOnly) {
  const fs::path picked = outside / "picked";
  EXPECT_EQ(read(picked / "child.txt"), CommandResult(std::unexpected(forbidden(picked / "child.txt"))));

  auto answer = pick(picked, {{"directory", true}, {"multiple", false}, {"title", "Select Project Directory"}});
  ASSERT_EQ(answer, CommandResult(picked.string()));

  EXPECT_EQ(read(picked / "child.txt"), CommandResult(bytes_of("child")));
  EXPECT_EQ(exists(picked), CommandResult(true));
  EXPECT_EQ(exists(picked / "missing.txt"), CommandResult(false));
  expect_refused(*page, {picked / "sub/grandchild.txt", picked / "to_grandchild.txt", picked / ".env",
                         outside / "secret.txt", outside / "other/file.txt"});
  EXPECT_EQ(exists(picked / "sub"), CommandResult(true));  // a direct entry, itself a folder
  EXPECT_EQ(exists(picked / "sub/grandchild.txt"), CommandResult(std::unexpected(forbidden(picked / "sub/grandchild.txt"))));
}

// A project the listing has listed may lie in a dot-folder below home (~/.dotfiles/proj):
// its files open at every depth, while dot-names below the project root, the dot-folder's
// other entries, and project roots outside home stay closed.
TEST_F(FsScope, AProjectRootBelowHomeOpensItsFilesEvenInADotFolder) {
  const fs::path root = home / ".dotfiles/proj";
  EXPECT_EQ(read(root / "a.txt"), CommandResult(std::unexpected(forbidden(root / "a.txt")))) << "not yet a root";

  fs_scope::allow_project_root(root);
  fs_scope::allow_project_root(outside / "proj");
  fs_scope::allow_project_root(home / ".dotfiles/missing");  // not a directory: ignored
  EXPECT_EQ(read(root / "a.txt"), CommandResult(bytes_of(".dotfiles/proj/a.txt")));
  EXPECT_EQ(read(root / "src/deep/b.c"), CommandResult(bytes_of(".dotfiles/proj/src/deep/b.c")));
  EXPECT_EQ(exists(root), CommandResult(true));
  EXPECT_EQ(exists(root / "missing.txt"), CommandResult(false));
  expect_refused(*page, {root / ".env", root / "src/.git/config", home / ".dotfiles/other.txt",
                         home / ".ssh/id_ed25519", outside / "proj/src/c.txt"});
}

TEST_F(FsScope, APickedFolderReachedThroughALinkOpensTheRealFolder) {
  fs::create_symlink(outside / "picked", tmp.path() / "picked_link");
  ASSERT_EQ(pick(tmp.path() / "picked_link", {{"directory", true}}), CommandResult((tmp.path() / "picked_link").string()));
  EXPECT_EQ(read(outside / "picked/child.txt"), CommandResult(bytes_of("child")));
  EXPECT_EQ(read(tmp.path() / "picked_link/child.txt"), CommandResult(bytes_of("child")));
}

TEST_F(FsScope, DialogAnswersAndOnlyFolderPicksWidenTheScope) {
  // A file pick answers its path but opens nothing new.
  EXPECT_EQ(pick(outside / "other", {{"directory", false}}), CommandResult((outside / "other").string()));
  EXPECT_EQ(read(outside / "other/file.txt"), CommandResult(std::unexpected(forbidden(outside / "other/file.txt"))));

  EXPECT_EQ(pick(outside / "other", {{"directory", true}, {"multiple", true}}),
            CommandResult(Json::array({(outside / "other").string()})));
  EXPECT_EQ(read(outside / "other/file.txt"), CommandResult(bytes_of("other")));

  setenv(kPickDirVariable, "", 1);  // the user cancels
  EXPECT_EQ(page->invoke("plugin:dialog|open", {{"options", {{"directory", true}}}}), CommandResult(nullptr));
  EXPECT_EQ(page->invoke("plugin:dialog|open", {{"options", {{"directory", "yes"}}}}),
            CommandResult(std::unexpected(std::string("invalid args `directory` for command `open`: expected a boolean"))));
  EXPECT_EQ(page->invoke("plugin:dialog|open", {{"options", 3}}),
            CommandResult(std::unexpected(std::string("invalid args `options` for command `open`: expected an object"))));
}

}  // namespace
}  // namespace shell
