// Helpers of the Git tests: a temporary directory, running the git tool in it, a remote with one
// commit to clone from, and the loopback servers' plumbing (a free port, a child process, and
// waiting for what a test reads).
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tz_git_test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tz-git-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs `command` with /bin/sh and waits for it; the test fails when it does not succeed.
inline void sh(const std::string& command) {
  const std::string quiet = "(" + command + ") >/dev/null 2>&1";
  ASSERT_EQ(std::system(quiet.c_str()), 0) << command;
}

inline std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

inline void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// git with a fixed identity and no user or system configuration.
inline std::string git() {
  return "GIT_CONFIG_NOSYSTEM=1 HOME=/nonexistent git -c user.name=t -c user.email=t@example.com "
         "-c init.defaultBranch=main -c protocol.file.allow=always";
}

// Commits everything in the work tree `work` with `message` and pushes it to branch `branch`
// of the remote at `bare`.
inline void commit_and_push(const fs::path& work, const fs::path& bare, const std::string& message,
                            const std::string& branch) {
  sh("cd " + quote(work) + " && " + git() + " add -A && " + git() + " commit -q -m " + message + " && " + git() +
     " push -q " + quote(bare) + " HEAD:refs/heads/" + branch);
}

// A bare remote `dir`/remote.git whose branch main holds one commit with README.md = `readme`,
// pushed from the work tree `dir`/work.
inline void make_remote_with_readme(const fs::path& dir, const std::string& readme) {
  sh(git() + " init -q --bare " + quote(dir / "remote.git"));
  sh(git() + " init -q " + quote(dir / "work"));
  write_file(dir / "work" / "README.md", readme);
  commit_and_push(dir / "work", dir / "remote.git", "one", "main");
}

// A loopback port that nothing listens on: bound, read back, then closed again.
inline int unused_loopback_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Starts `argv` (argv[0] a full path) as a child process and gives its pid.
inline pid_t start_process(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Ends a child started by start_process (none when `pid` is not positive) and reaps it.
inline void stop_process(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Waits (polling what it reads, up to a generous bound) until `ready` holds.
template <typename F>
bool wait_for(F ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace tz_git_test
