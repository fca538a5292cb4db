// canonical_path against std::filesystem::canonical: the same answer for links, "." and
// "..", relative paths, and the same error for what cannot be resolved.
#include "common/canonical_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/directory/test_support.h"

namespace sevrik {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Error codes are written out in the table and also compared with the library's, so a failing case
// must match both the expected errno and what std::filesystem reports on this system.
TEST(CanonicalPath, AgreesWithTheLibrary) {
  TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  fs::create_directories(root / "real/inner");
  testing::write_file(root / "real/inner/file.md", "x");
  fs::create_directory_symlink(root / "real", root / "link");
  // A relative target is read from the folder that holds the link: real/inner from the root, and
  // inner/file.md on the next line from real.
  fs::create_directory_symlink("real/inner", root / "relative-link");
  fs::create_symlink("inner/file.md", root / "real/file-link");
  // A link through a link. For chain/../inner/./file.md, chain leads to real/inner, ".." goes up
  // to real, and inner/file.md is found there. Cancelling chain/.. as text would give
  // inner/file.md under the root, which does not exist.
  fs::create_directory_symlink("link/inner", root / "chain");
  fs::create_symlink(root / "nowhere", root / "dangling");
  testing::write_file(root / "plain", "y");

  struct Case {
    const char* path;
    int error;  // 0: resolves
  };
  const Case cases[] = {
      {"real", 0},
      {"real/inner/", 0},
      {"link", 0},
      {"link/inner/file.md", 0},
      {"relative-link/file.md", 0},
      {"real/file-link", 0},
      {"chain/../inner/./file.md", 0},  // ".." after a link leaves the link's target
      {"link/..", 0},
      {"real/inner/../../real", 0},
      {"missing", ENOENT},
      {"real/missing/file.md", ENOENT},
      {"dangling", ENOENT},
      {"plain/below", ENOTDIR},
  };
  for (const Case& c : cases) {
    const fs::path path = root / c.path;
    auto got = canonical_path(path);
    std::error_code ec;
    const fs::path expected = fs::canonical(path, ec);
    if (c.error == 0) {
      ASSERT_TRUE(got.has_value()) << c.path << ": " << got.error().message();
      EXPECT_FALSE(ec) << c.path;
      EXPECT_EQ(*got, expected) << c.path;
    } else {
      ASSERT_FALSE(got.has_value()) << c.path << " gave " << *got;
      EXPECT_EQ(got.error().value(), c.error) << c.path;
      EXPECT_EQ(got.error().value(), ec.value()) << c.path;
    }
  }
}

TEST(CanonicalPath, ARelativePathIsResolvedFromTheWorkingFolder) {
  TempDir tmp;
  // Made canonical because the result is compared with root / "sub", which would differ if the
  // temporary folder were itself reached through a link.
  const fs::path root = fs::canonical(tmp.path());
  fs::create_directory(root / "sub");
  const fs::path before = fs::current_path();
  fs::current_path(root);
  auto got = canonical_path("sub/../sub");
  // The working folder belongs to the whole process, so it is put back before the assertions: a
  // failing ASSERT returns at once and would leave later tests in this folder.
  fs::current_path(before);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, root / "sub");
}

TEST(CanonicalPath, AFolderThatCannotBeSearchedIsRefusedAsTheLibraryRefusesIt) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  fs::create_directories(root / "closed/inner");
  ::chmod((root / "closed").c_str(), 0);
  // Both resolvers must run while the mode is 0. The mode is restored before the assertions, so
  // that a failure does not leave a closed folder behind.
  auto got = canonical_path(root / "closed/inner");
  std::error_code ec;
  (void)fs::canonical(root / "closed/inner", ec);
  ::chmod((root / "closed").c_str(), 0755);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().value(), EACCES);
  EXPECT_EQ(ec.value(), EACCES);
}

}  // namespace
}  // namespace sevrik
