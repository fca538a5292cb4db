/*
 * Gives tests a directory of their own, fills it with files and runs git through the shell.
 * isolate_git_environment changes the environment of this process, which the shell started by
 * run_git inherits, so it has to be called before the first git command.
 */
#include "temp_tree.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace listing_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "tz-listing-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so path_ can be set only afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

void write_sized(const fs::path& path, std::uint64_t size) {
  write_file(path, "");
  fs::resize_file(path, size);
}

void isolate_git_environment(const fs::path& home) {
  fs::create_directories(home / "xdg");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "xdg").c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  unsetenv("GIT_DIR");
  unsetenv("GIT_WORK_TREE");
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // A single quote cannot stand inside single quotes, so the string is closed, an escaped quote
    // added and the string reopened: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

int run_git(const fs::path& dir, const std::string& args, std::string* out) {
  const std::string cmd = "git -C " + shell_quote(dir.string()) + " " + args + " 2>/dev/null";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buf[4096];
  size_t n;
  // Reads to the end even without `out`, so git can finish writing before pclose waits for it.
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) {
    if (out != nullptr) out->append(buf, n);
  }
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace listing_test
