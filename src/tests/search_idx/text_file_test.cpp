// Reading a whole file as bounded UTF-8 text: the end of the file is found whether the size
// the file system gives is right or, as for files the kernel generates, zero.

#include "search_idx/text_file.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace si = tovrin_zaza_lib::search_idx;
using listing_test::TempDir;
using listing_test::write_file;

TEST(ReadTextFile, ReadsWholeFilesUpToTheBound) {
  struct Case {
    const char* what;
    std::string content;
    std::uint64_t max_bytes;
  };
  const Case cases[] = {
      {"empty", "", 16},
      {"one byte", "x", 16},
      {"exactly the bound", std::string(16, 'a'), 16},
      {"larger than a first read's 4096 bytes", std::string(10'000, 'b'), 1u << 20},
      {"multi-byte UTF-8", "# Tête\n\xe2\x82\xac\n", 64},
  };
  TempDir tmp;
  for (const auto& c : cases) {
    const auto path = tmp.path() / "f.md";
    write_file(path, c.content);
    auto text = si::read_text_file(path, c.max_bytes);
    ASSERT_TRUE(text) << c.what << ": " << text.error();
    EXPECT_EQ(*text, c.content) << c.what;
  }
}

TEST(ReadTextFile, RefusesFilesOverTheBoundAndBadText) {
  TempDir tmp;
  write_file(tmp.path() / "big.md", std::string(17, 'a'));
  EXPECT_EQ(si::read_text_file(tmp.path() / "big.md", 16).error(), "file is larger than 16 bytes (17 bytes)");
  write_file(tmp.path() / "bad.md", "\xff\xfe");
  EXPECT_EQ(si::read_text_file(tmp.path() / "bad.md").error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(si::read_text_file(tmp.path() / "none.md").error(), "No such file or directory");
  EXPECT_EQ(si::read_text_file(tmp.path()).error(), "Is a directory");
}

// The kernel gives this file a size of zero: its text is found by reading to the end, and a
// bound it passes while growing is still met with the same text as a file over it.
TEST(ReadTextFile, AFileLongerThanItsSizeIsReadToTheEnd) {
  const char* path = "/proc/self/mounts";
  std::ifstream in(path);
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(expected.size(), 100u);
  auto text = si::read_text_file(path);
  ASSERT_TRUE(text) << text.error();
  // The table of this process's mounts does not change during the test.
  EXPECT_EQ(*text, expected);
  EXPECT_EQ(si::read_text_file(path, 100).error(), "file is larger than 100 bytes (101 bytes)");
}

}  // namespace
