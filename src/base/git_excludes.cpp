#include "base/git_excludes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace tovrin_zaza_lib::project_files_indexing {

namespace fs = std::filesystem;

namespace {

// The content of the regular file at `path`; nullopt when it is missing, unreadable or not
// a regular file. The open does not wait, so a FIFO in its place cannot block the caller.
std::optional<std::string> read_small_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                        s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The value of a config line after its "=": quotes removed, escapes resolved, an unquoted
// comment cut off, surrounding blanks trimmed.
std::string config_value(std::string_view raw) {
  raw = trim(raw);
  std::string out;
  bool quoted = false;
  size_t keep = 0;  // length of `out` without trailing unquoted blanks
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '"') {
      quoted = !quoted;
      keep = out.size();
    } else if (c == '\\' && i + 1 < raw.size()) {
      const char e = raw[++i];
      out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'b' ? '\b' : e;
      keep = out.size();
    } else if (!quoted && (c == '#' || c == ';')) {
      break;
    } else {
      out += c;
      if (quoted || (c != ' ' && c != '\t')) keep = out.size();
    }
  }
  out.resize(keep);
  return out;
}

// The last core.excludesFile set in the config file at `path`; nullopt when the file is
// missing or does not set it.
std::optional<std::string> excludes_file_setting(const fs::path& path) {
  const std::optional<std::string> text = read_small_file(path);
  if (!text) return std::nullopt;
  std::optional<std::string> found;
  bool in_core = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.starts_with('[')) {
      const size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      std::string_view section = trim(line.substr(1, close - 1));
      in_core = iequals(section, "core");  // "[core "sub"]" is another section
      line = trim(line.substr(close + 1));  // "[core] key = value" on one line
    }
    if (!in_core || line.empty() || line.front() == '#' || line.front() == ';') continue;
    const size_t eq = line.find('=');
    const std::string_view key = trim(line.substr(0, eq));
    if (!iequals(key, "excludesfile") || eq == std::string_view::npos) continue;
    found = config_value(line.substr(eq + 1));
  }
  return found;
}

std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> xdg_config_home() {
  if (auto xdg = env_path("XDG_CONFIG_HOME")) return xdg;
  if (auto home = env_path("HOME")) return *home / ".config";
  return std::nullopt;
}

}  // namespace

std::optional<GitRepository> git_repository_at(const fs::path& dir) {
  std::error_code ec;
  const fs::path dot_git = dir / ".git";
  const fs::file_status status = fs::status(dot_git, ec);
  GitRepository repo;
  repo.work_tree = dir;
  if (fs::is_directory(status)) {
    repo.git_dir = dot_git;
  } else if (fs::is_regular_file(status)) {
    // A linked worktree or a submodule: ".git" is a file "gitdir: <path>".
    const std::optional<std::string> text = read_small_file(dot_git);
    if (!text) return std::nullopt;
    std::string_view line = trim(*text);
    if (!line.starts_with("gitdir:")) return std::nullopt;
    fs::path target(std::string(trim(line.substr(7))));
    repo.git_dir = target.is_absolute() ? target : dir / target;
  } else {
    return std::nullopt;
  }
  repo.common_dir = repo.git_dir;
  if (const std::optional<std::string> common = read_small_file(repo.git_dir / "commondir")) {
    fs::path target(std::string(trim(*common)));
    repo.common_dir = target.is_absolute() ? target : repo.git_dir / target;
  }
  return repo;
}

std::optional<GitRepository> find_git_repository(const fs::path& dir) {
  for (fs::path d = dir;; d = d.parent_path()) {
    if (std::optional<GitRepository> repo = git_repository_at(d)) return repo;
    if (d == d.parent_path() || d.empty()) return std::nullopt;
  }
}

std::optional<fs::path> git_global_excludes_file(const GitRepository& repo) {
  std::optional<std::string> setting = excludes_file_setting(repo.common_dir / "config");
  if (!setting) {
    // The user's files: ~/.gitconfig overrides the XDG one, as Git reads it last.
    if (auto home = env_path("HOME")) setting = excludes_file_setting(*home / ".gitconfig");
  }
  if (!setting) {
    if (auto xdg = xdg_config_home()) setting = excludes_file_setting(*xdg / "git" / "config");
  }
  if (!setting && std::getenv("GIT_CONFIG_NOSYSTEM") == nullptr) {
    setting = excludes_file_setting("/etc/gitconfig");
  }
  if (setting) {
    if (setting->empty()) return std::nullopt;
    if (setting->starts_with("~/")) {
      auto home = env_path("HOME");
      if (!home) return std::nullopt;
      return *home / setting->substr(2);
    }
    return fs::path(*setting);
  }
  if (auto xdg = xdg_config_home()) return *xdg / "git" / "ignore";
  return std::nullopt;
}

}  // namespace tovrin_zaza_lib::project_files_indexing
