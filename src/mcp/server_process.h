// A local MCP server as a child process: started through PATH with its three standard
// streams piped to us, in a process group of its own so that stopping it also reaches the
// helpers it starts (a server run through `npx` or a shell script is a grandchild).
//
// Stopping: close the server's standard input, give it a moment to exit on its own, then
// signal the whole group with SIGTERM, later SIGKILL, and reap the child. A child that
// exits by itself is reaped by try_reap(), so no zombie stays behind either way.
//
// Thread safety: pid() and the fd accessors are safe from any thread. try_reap() and
// stop() may be called from different threads; they serialise on an internal mutex.
// close_stdin() must not race with a writer of stdin_fd() (the owner orders them).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tovrin_zaza_lib::mcp {

class ServerProcess {
 public:
  // Starts `command` (looked up through the process's PATH unless it contains a slash)
  // with `args`, inheriting the environment. Our ends of the pipes are close-on-exec; the
  // child gets only its three standard streams. Failure: "Failed to start MCP server
  // '{command}': {reason}".
  static std::expected<std::unique_ptr<ServerProcess>, std::string> spawn(const std::string& command,
                                                                          const std::vector<std::string>& args);

  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Stops the child (as stop() with a short grace) if it still runs, and closes our fds.
  ~ServerProcess();

  pid_t pid() const { return pid_; }
  int stdin_fd() const { return stdin_fd_.load(); }  // non-blocking; -1 once closed
  int stdout_fd() const { return stdout_fd_; }
  int stderr_fd() const { return stderr_fd_; }

  void close_stdin();

  // Reaps the child if it has exited (never blocks). Returns true once the child is
  // reaped, by this call or an earlier one.
  bool try_reap();

  // How the child ended ("exited with status 1", "was killed by signal 9"), once reaped.
  std::optional<std::string> exit_description() const;

  // Stops the child: closes stdin, waits up to `grace` for it to exit, then sends SIGTERM
  // to its group, waits up to `grace` again, then SIGKILL, and reaps it. Idempotent.
  // Failure: a text when the child cannot be reaped.
  std::expected<void, std::string> stop(std::chrono::milliseconds grace);

 private:
  ServerProcess(pid_t pid, int in, int out, int err) : pid_(pid), stdin_fd_(in), stdout_fd_(out), stderr_fd_(err) {}

  // Has the child exited? Looks without reaping, so the group id stays reserved.
  bool exited_locked();
  // Sends `sig` to what is left of the group, then reaps the exited child.
  void reap_locked(int sig);
  // Waits until the child has exited or `timeout` has passed.
  bool wait_exit_locked(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout);

  const pid_t pid_;
  std::atomic<int> stdin_fd_;
  const int stdout_fd_;
  const int stderr_fd_;

  mutable std::mutex mutex_;
  bool reaped_ = false;                  // guarded by mutex_
  std::optional<std::string> exit_text_;  // guarded by mutex_
};

}  // namespace tovrin_zaza_lib::mcp
