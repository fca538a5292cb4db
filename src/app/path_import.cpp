// PATH import from the login shell (see path_import.h).
#include "app/path_import.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace tovrin_zaza_lib::startup {
namespace {

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string utf8_lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    // The lead byte gives the sequence length; 0 marks a byte that cannot start one, such as a
    // stray continuation byte.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    bool ok = len > 0 && i + len <= in.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) & 0xc0) == 0x80;
    // The lead bytes 0xc0 and 0xc1 could only encode ASCII in an overlong form.
    if (ok && len == 2) ok = c >= 0xc2;
    if (ok && len == 3) {
      unsigned char c1 = static_cast<unsigned char>(in[i + 1]);
      // After 0xe0 a low second byte is an overlong form; after 0xed a high one is a UTF-16
      // surrogate.
      ok = !(c == 0xe0 && c1 < 0xa0) && !(c == 0xed && c1 >= 0xa0);
    }
    if (ok && len == 4) {
      unsigned char c1 = static_cast<unsigned char>(in[i + 1]);
      // Rejects overlong forms after 0xf0 and values above U+10FFFF, which begin at f4 90.
      ok = !(c == 0xf0 && c1 < 0x90) && !(c == 0xf4 && c1 >= 0x90) && c <= 0xf4;
    }
    if (ok) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += "\xef\xbf\xbd";
      // Only one byte is skipped, so the next one is tried as a fresh start. A cut-off e2 82 at
      // the end gives two replacement characters.
      ++i;
    }
  }
  return out;
}

// Drops ANSI escape sequences: CSI ("ESC [" … final byte), OSC ("ESC ]" … BEL or ESC \) and
// two-byte escapes.
std::string strip_ansi(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\x1b') {
      out += in[i];
      continue;
    }
    if (i + 1 >= in.size()) break;
    char kind = in[i + 1];
    if (kind == '[') {
      std::size_t j = i + 2;
      while (j < in.size() && !(in[j] >= 0x40 && in[j] <= 0x7e)) ++j;
      // Leaves i on the final byte and the loop's ++i steps past it: "ESC [31mPATH" continues at
      // "P". An unterminated sequence swallows the rest of the text.
      i = j;
    } else if (kind == ']') {
      std::size_t j = i + 2;
      while (j < in.size() && in[j] != '\x07' && !(in[j] == '\x1b' && j + 1 < in.size() && in[j + 1] == '\\')) ++j;
      i = (j < in.size() && in[j] == '\x1b') ? j + 1 : j;
    } else {
      i += 1;
    }
  }
  return out;
}

// There is no destructor, so every way out must call close_both(). Closed ends become -1, which
// makes a repeated call harmless. O_CLOEXEC keeps the original descriptors out of the started
// shell; the copies made by dup2 stay open there.
struct Pipe {
  int fd[2] = {-1, -1};
  bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  void close_both() {
    for (int& f : fd) {
      if (f >= 0) ::close(f);
      f = -1;
    }
  }
};

}  // namespace

LoginShell login_shell_from_env() {
  LoginShell shell;
  const char* program = std::getenv("SHELL");
  shell.program = program && *program ? program : "/bin/zsh";
  const char* home = std::getenv("HOME");
  shell.home = home ? home : "";
  return shell;
}

// Only the text between the first two markers counts, so whatever startup files print before or
// after is ignored. Fewer than two markers give nullopt.
std::optional<std::string> path_from_shell_output(std::string_view raw) {
  std::string output = utf8_lossy(raw);
  std::size_t first = output.find(kEnvMarker);
  if (first == std::string::npos) return std::nullopt;
  std::size_t begin = first + kEnvMarker.size();
  std::size_t second = output.find(kEnvMarker, begin);
  if (second == std::string::npos) return std::nullopt;
  std::string listing = strip_ansi(std::string_view(output).substr(begin, second - begin));

  std::optional<std::string> path;
  std::size_t pos = 0;
  while (pos < listing.size()) {
    std::size_t end = listing.find('\n', pos);
    if (end == std::string::npos) end = listing.size();
    std::string_view line = std::string_view(listing).substr(pos, end - pos);
    pos = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // The name must match exactly, so MANPATH is passed over. The value runs from the first "="
    // and may contain more of them; if several lines match, the last one wins.
    if (line.substr(0, eq) == "PATH") path = std::string(line.substr(eq + 1));
  }
  return path;
}

// Starts the shell, drains its output while waiting for it to end, and parses the output only
// after exit status 0. Every failure gives nullopt.
std::optional<std::string> login_shell_path(const LoginShell& shell) {
  Pipe out, err;
  if (!out.open()) return std::nullopt;
  if (!err.open()) {
    out.close_both();
    return std::nullopt;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // An interactive shell that reads its input gets end of file at once instead of waiting.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], STDERR_FILENO);
  if (!shell.home.empty()) posix_spawn_file_actions_addchdir_np(&actions, shell.home.c_str());

  // Its own process group, so that a shell that outlasts its time bound is killed together
  // with whatever it started.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  // Ignored signals stay ignored across exec, so these are reset for the shell and for what it
  // starts.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTTOU);
  sigaddset(&defaults, SIGTTIN);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

  // The marker stands inside single quotes and so must not contain one. A plain exit passes on the
  // status of the last printf, which is checked at the end.
  std::string command = "printf '%s' '" + std::string(kEnvMarker) + "'; env; printf '%s' '" +
                        std::string(kEnvMarker) + "'; exit";
  std::vector<std::string> args = {shell.program, "-ilc", command};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay unchanged until posix_spawn returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_store;
  for (char** e = environ; e && *e; ++e) {
    // Drops an inherited entry, 20 being the length of the prefix, so that the one added below is
    // the only one.
    if (std::strncmp(*e, "DISABLE_AUTO_UPDATE=", 20) != 0) env_store.emplace_back(*e);
  }
  env_store.emplace_back("DISABLE_AUTO_UPDATE=true");
  // The pointers are taken only after env_store is complete, because growth could move the
  // strings.
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, shell.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out.fd[1]);
  // While the parent held a write end, read() would never report the end of that stream.
  out.fd[1] = -1;
  ::close(err.fd[1]);
  err.fd[1] = -1;
  if (rc != 0) {
    out.close_both();
    err.close_both();
    return std::nullopt;
  }

  // Read both streams until they close and the shell has ended, or until the deadline.
  const auto deadline = std::chrono::steady_clock::now() + shell.timeout;
  std::string stdout_text;
  int status = 0;
  bool exited = false, timed_out = false;
  pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
  char buf[16384];
  while (fds[0].fd >= 0 || fds[1].fd >= 0 || !exited) {
    if (!exited) {
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) exited = true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    if (fds[0].fd < 0 && fds[1].fd < 0) {
      // Streams closed, shell not reaped yet: wait for it in short steps.
      ::usleep(5000);
      continue;
    }
    // While the shell runs, a wait lasts at most 50 ms so that its exit is noticed soon;
    // afterwards it may use all the time left.
    int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), exited ? left.count() : 50)));
    if (n < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
      if (got > 0) {
        // Text from stderr is read but dropped: left unread, a full pipe would block the shell.
        if (k == 0) stdout_text.append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // poll() skips negative descriptors, and the pipe object still holds the real number for
        // closing.
        fds[k].fd = -1;  // closed below
      }
    }
  }
  // This also covers a shell that has ended while a background job holds a stream until the
  // deadline: the group is killed, and only an unreaped shell is waited for.
  if (timed_out || !exited) {
    ::kill(-pid, SIGKILL);
    if (!exited) ::waitpid(pid, &status, 0);
  }
  out.close_both();
  err.close_both();
  // A shell that ended in time but left a background job holding its streams still counts.
  if (!exited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return path_from_shell_output(stdout_text);
}

void import_login_shell_path() {
  // On failure PATH stays as it was. setenv must not overlap with getenv in another thread, so
  // call this before such threads start.
  if (auto path = login_shell_path(login_shell_from_env())) ::setenv("PATH", path->c_str(), 1);
}

}  // namespace tovrin_zaza_lib::startup
