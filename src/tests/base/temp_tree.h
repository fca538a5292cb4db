// Test helpers: a temporary directory removed at the end of the test, file creation, a
// process environment isolated from the user's Git configuration, and running git.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace listing_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Creates `path` (and its parents) holding `content`.
void write_file(const std::filesystem::path& path, const std::string& content = "x");
// Creates `path` (and its parents) as a sparse file of `size` bytes.
void write_sized(const std::filesystem::path& path, std::uint64_t size);

// Points HOME and XDG_CONFIG_HOME at directories below `home` and turns off the system Git
// configuration, so that neither git nor the walker sees the machine's settings.
void isolate_git_environment(const std::filesystem::path& home);

// Runs `git -C dir <args>` (args already shell-quoted) and returns its exit status; its
// standard output goes to `out` when given.
int run_git(const std::filesystem::path& dir, const std::string& args, std::string* out = nullptr);

// `s` in single quotes for the shell.
std::string shell_quote(const std::string& s);

}  // namespace listing_test
