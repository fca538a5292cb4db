#include "mcp/server_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <thread>

extern char** environ;

namespace tovrin_zaza_lib::mcp {

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(10);

// The grace the destructor gives a child that nobody stopped.
constexpr auto kDestructorGrace = std::chrono::milliseconds(200);

// After SIGKILL the kernel ends the child promptly; this bounds the wait all the same
// (a child stuck in uninterruptible sleep) so that stop() always returns.
constexpr auto kKillWait = std::chrono::seconds(5);

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

std::string describe_exit(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return "exited with status " + std::to_string(info.si_status);
  if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
    return "was killed by signal " + std::to_string(info.si_status);
  }
  return "ended";
}

// One line of /proc/{pid}/stat: "pid (comm) state ppid pgrp ...", comm holding any bytes.
struct ProcStat {
  pid_t pid = 0;
  char state = '?';
  pid_t ppid = 0;
  pid_t pgrp = 0;
};

std::optional<ProcStat> read_stat(const std::string& pid_text) {
  std::ifstream stat("/proc/" + pid_text + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;  // gone meanwhile
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  ProcStat st;
  st.state = line[close + 2];
  const char* end = line.data() + line.size();
  auto number = [&](std::size_t at, pid_t& out) -> const char* {
    auto [ptr, ec] = std::from_chars(line.data() + at, end, out);
    return ec == std::errc() ? ptr : nullptr;
  };
  if (!number(0, st.pid)) return std::nullopt;
  const char* after_ppid = number(close + 4, st.ppid);
  if (!after_ppid || after_ppid == end) return std::nullopt;
  if (!number(static_cast<std::size_t>(after_ppid - line.data()) + 1, st.pgrp)) return std::nullopt;
  return st;
}

// Every process the system lists now.
std::vector<ProcStat> list_processes() {
  std::vector<ProcStat> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    if (auto st = read_stat(entry->d_name)) out.push_back(*st);
  }
  ::closedir(proc);
  return out;
}

bool alive(const ProcStat& st) { return st.state != 'Z' && st.state != 'X'; }

// Whether a process other than a zombie is left in process group `pgid`.
bool group_has_live_members(pid_t pgid) {
  for (const ProcStat& st : list_processes()) {
    if (st.pgrp == pgid && alive(st)) return true;
  }
  return false;
}

// Whether the process behind `pidfd` still runs (a pidfd turns readable on exit).
bool pidfd_running(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

void pidfd_signal(int pidfd, int sig) { (void)::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0); }

}  // namespace

std::expected<std::unique_ptr<ServerProcess>, std::string> ServerProcess::spawn(const std::string& command,
                                                                               const std::vector<std::string>& args) {
  auto fail = [&](int err) {
    return std::unexpected("Failed to start MCP server '" + command + "': " + ::strerror(err));
  };

  // exec ends each text at a NUL: what ran would not be what was asked for.
  const auto has_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
  if (has_nul(command) || std::any_of(args.begin(), args.end(), has_nul)) {
    return std::unexpected("Failed to start MCP server '" + command + "': the command or an argument holds a NUL character");
  }

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    int e = errno;
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close_fd(fd);
    return fail(e);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // Nothing else of ours leaks into the server: a stray copy of another server's stdin
  // would keep that server from ever seeing end-of-file.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);  // a group of its own, led by the child
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(command.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, command.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);

  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  if (rc != 0) {
    close_fd(in[1]);
    close_fd(out[0]);
    close_fd(err[0]);
    return fail(rc);
  }
  // Writes to the server never block past a request's deadline.
  ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
  // The unreaped child cannot be replaced under its pid, so this names it for sure.
  int exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  return std::unique_ptr<ServerProcess>(new ServerProcess(pid, in[1], out[0], err[0], exit_fd));
}

ServerProcess::~ServerProcess() {
  (void)stop(kDestructorGrace);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
  close_fd(exit_fd_);
  for (int fd : strays_) close_fd(fd);
}

void ServerProcess::note_stray_descendants() {
  const std::vector<ProcStat> all = list_processes();
  // Descendants by parent links, from the server down.
  std::vector<pid_t> found{pid_};
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const ProcStat& st : all) {
      if (st.ppid == found[i] && alive(st) && std::find(found.begin(), found.end(), st.pid) == found.end()) {
        found.push_back(st.pid);
      }
    }
  }
  std::lock_guard lock(mutex_);
  for (pid_t pid : found) {
    auto st = std::find_if(all.begin(), all.end(), [&](const ProcStat& s) { return s.pid == pid; });
    if (pid == pid_ || st == all.end() || st->pgrp == pid_) continue;  // the group reaches these
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) continue;
    // The pid could have been reused between the listing and the open: keep the
    // descriptor only if it still names a process with the same parent.
    auto again = read_stat(std::to_string(pid));
    if (!again || again->ppid != st->ppid) {
      ::close(fd);
      continue;
    }
    strays_.push_back(fd);
  }
}

void ServerProcess::close_stdin() { close_fd(stdin_fd_.exchange(-1)); }

bool ServerProcess::exited_locked() {
  if (reaped_) return true;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno == ECHILD) {
      // Someone reaped it for us (SIGCHLD ignored makes the kernel do so).
      reaped_ = true;
      exit_text_ = "exited";
      return true;
    }
    return false;
  }
  if (info.si_pid != pid_) return false;
  exit_text_ = describe_exit(info);
  return true;
}

std::optional<std::string> ServerProcess::exit_description() {
  std::lock_guard lock(mutex_);
  if (!exited_locked()) return std::nullopt;
  return exit_text_;
}

bool ServerProcess::wait_exit_locked(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exited_locked()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    lock.unlock();
    std::this_thread::sleep_for(kPollStep);
    lock.lock();
  }
  return true;
}

std::expected<void, std::string> ServerProcess::end_group_locked(std::unique_lock<std::mutex>& lock,
                                                                 std::chrono::milliseconds grace) {
  if (reaped_) return {};
  // A helper may ignore SIGTERM, and a server that left by itself on end-of-input leaves
  // its helpers behind: whatever is still there after the grace gets SIGKILL.
  ::kill(-pid_, SIGTERM);
  for (int fd : strays_) pidfd_signal(fd, SIGTERM);
  const auto strays_running = [&] {
    return std::any_of(strays_.begin(), strays_.end(), [](int fd) { return pidfd_running(fd); });
  };
  auto deadline = std::chrono::steady_clock::now() + grace;
  while ((group_has_live_members(pid_) || strays_running()) && std::chrono::steady_clock::now() < deadline) {
    lock.unlock();
    std::this_thread::sleep_for(kPollStep);
    lock.lock();
    if (reaped_) return {};
  }
  ::kill(-pid_, SIGKILL);
  for (int fd : strays_) {
    pidfd_signal(fd, SIGKILL);
    ::close(fd);
  }
  strays_.clear();
  if (!wait_exit_locked(lock, kKillWait)) {
    return std::unexpected("MCP server process " + std::to_string(pid_) + " did not exit after SIGKILL");
  }
  if (reaped_) return {};
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_ || (r < 0 && errno == ECHILD)) {
    reaped_ = true;
    return {};
  }
  return std::unexpected("Failed to reap MCP server process " + std::to_string(pid_));
}

bool ServerProcess::finish(std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  if (!exited_locked()) return false;
  (void)end_group_locked(lock, grace);
  return true;
}

std::expected<void, std::string> ServerProcess::stop(std::chrono::milliseconds grace) {
  close_stdin();
  std::unique_lock lock(mutex_);
  if (reaped_) return {};
  (void)wait_exit_locked(lock, grace);  // a server leaves by itself when its input closes
  return end_group_locked(lock, grace);
}

}  // namespace tovrin_zaza_lib::mcp
