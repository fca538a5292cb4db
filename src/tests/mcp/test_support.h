// Helpers shared by the MCP tests: paths of the servers, unique client ids, and checks
// on child processes.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <expected>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "shell/app_handle.h"

namespace mcp_test {

inline const std::string kFixture = TZ_MCP_FIXTURE_SERVER;
inline const std::filesystem::path kServersDir = TZ_MCP_SERVERS_DIR;
inline const std::string kEverything =
    (kServersDir / "node_modules/@modelcontextprotocol/server-everything/dist/index.js").string();

// Every test uses ids of its own: the registry lives for the whole test process.
inline std::string unique_id(const std::string& stem) {
  static std::atomic<int> n{0};
  return stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
}

// Whether `pid` still has a process table entry at all (a zombie counts).
inline bool process_entry_exists(pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

// Whether `pid` is alive and not a zombie (a grandchild is reaped by whoever adopts it,
// so a zombie of another parent counts as gone).
inline bool process_running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Polls `pred` for up to `limit`.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

// A scratch directory removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() / unique_id("tz-mcp-test");
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline int count_lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += !line.empty();
  return n;
}

// A readable form of a command's outcome, for comparisons that print well.
template <typename JsonValue>
inline std::string show(const std::expected<JsonValue, std::string>& r) {
  return r ? "ok " + r->dump() : "error " + r.error();
}
inline std::string show(const std::expected<void, std::string>& r) { return r ? "ok" : "error " + r.error(); }

inline const shell::AppHandle& app() {
  static shell::FixedAppHandle handle("/nonexistent-config", "/nonexistent-data");
  return handle;
}

}  // namespace mcp_test
