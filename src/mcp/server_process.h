// A local MCP server as a child process: started through PATH with its three standard
// streams piped to us, in a process group of its own so that stopping it also reaches the
// helpers it starts (a server run through `npx` or a shell script is a grandchild).
//
// Ending: whether the server is stopped (stop()) or leaves by itself (finish()), what is
// left of its group gets SIGTERM, up to a grace period to go, then SIGKILL, and only then
// is the server reaped. Until it is reaped the server's pid, and with it the group id,
// cannot be reused, so the group signals reach nothing but the server's own helpers. A
// helper that left the group (setsid) is reached when note_stray_descendants() found it
// while the server still ran; one orphaned before that is not.
//
// Thread safety: pid() and the fd accessors are safe from any thread. exit_description(),
// finish() and stop() may be called from different threads; they serialise on an internal
// mutex. close_stdin() must not race with a writer of stdin_fd() (the owner orders them).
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
  // '{command}': {reason}" (also for a command or argument holding a NUL character).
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
  // Becomes readable when the child exits (a pidfd), whoever still holds its output open;
  // -1 when the kernel offers none.
  int exit_fd() const { return exit_fd_; }

  void close_stdin();

  // Remembers (by pidfd) the descendants of the running server that have left its process
  // group, so that ending the group ends them too. Call it before closing the server's
  // input: once the server has gone, its orphans are no longer found.
  void note_stray_descendants();

  // How the child ended ("exited with status 1", "was killed by signal 9") once it has
  // exited, reaped or not; nullopt while it runs.
  std::optional<std::string> exit_description();

  // After the child exited by itself: ends what is left of its group (SIGTERM, up to
  // `grace`, SIGKILL) and reaps it. Returns false, doing nothing, while the child runs.
  bool finish(std::chrono::milliseconds grace);

  // Stops the child: closes stdin, waits up to `grace` for it to exit, then ends the group
  // as finish() does (a child that ignores SIGTERM gets SIGKILL with it), and reaps it.
  // Idempotent. Failure: a text when the child cannot be reaped.
  std::expected<void, std::string> stop(std::chrono::milliseconds grace);

 private:
  ServerProcess(pid_t pid, int in, int out, int err, int exit_fd)
      : pid_(pid), stdin_fd_(in), stdout_fd_(out), stderr_fd_(err), exit_fd_(exit_fd) {}

  // Has the child exited? Looks without reaping, so the group id stays reserved.
  bool exited_locked();
  // Waits until the child has exited or `timeout` has passed.
  bool wait_exit_locked(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout);
  // SIGTERM to the group, up to `grace` for every member to go, SIGKILL, then reaps the
  // child once it has exited. Failure: the child did not exit even after SIGKILL.
  std::expected<void, std::string> end_group_locked(std::unique_lock<std::mutex>& lock,
                                                    std::chrono::milliseconds grace);

  const pid_t pid_;
  std::atomic<int> stdin_fd_;
  const int stdout_fd_;
  const int stderr_fd_;
  const int exit_fd_;

  mutable std::mutex mutex_;
  bool reaped_ = false;                  // guarded by mutex_
  std::vector<int> strays_;              // guarded by mutex_: pidfds of helpers outside the group
  std::optional<std::string> exit_text_;  // guarded by mutex_
};

}  // namespace tovrin_zaza_lib::mcp
