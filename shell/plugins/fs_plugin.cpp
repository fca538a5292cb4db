// The file-system plug-in: read-only access to files inside the scope of shell/fs_scope.h.
//
//   plugin:fs|exists         {path, options?} -> bool
//   plugin:fs|read_text_file {path, options?} -> the file's bytes as a list of byte values
//
// `path` is absolute; `options` is accepted and not used. A path outside the scope fails with
// "forbidden path: {path}"; a read that fails with "failed to read file {path}: {reason}".
// Files above kMaxReadBytes are refused (their list of byte values would take some 30
// bytes of memory per byte of the file).
// The scope is checked on the canonical path before anything is opened, and again on the
// file actually opened, so a link swapped in between cannot lead outside.
#include "args.h"
#include "shell/fs_scope.h"
#include "shell/plugins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace shell {
namespace {

// The largest file read_text_file reads: 32 MiB.
constexpr std::uint64_t kMaxReadBytes = 32u << 20;

std::string too_large(const std::string& path) {
  return "failed to read file " + path + ": the file is larger than " + std::to_string(kMaxReadBytes) +
         " bytes (32 MiB), the most that is read";
}

CommandResult exists(const Json& args, const AppHandle& app) {
  auto path = plugin_args::string_arg(args, "path", "exists");
  if (!path) return std::unexpected(path.error());
  if (auto checked = fs_scope::check(*path, app); !checked) return std::unexpected(checked.error());
  std::error_code ec;
  auto canonical = std::filesystem::canonical(*path, ec);
  if (ec) return false;  // missing, or a dangling link
  auto home = std::filesystem::canonical(*app.base_dir(BaseDirectory::Home), ec);
  if (ec || !fs_scope::allows(canonical, home)) return std::unexpected(fs_scope::forbidden(*path));
  return true;
}

std::string read_failure(const std::string& path, int error) {
  return "failed to read file " + path + ": " + std::strerror(error);
}

CommandResult read_text_file(const Json& args, const AppHandle& app) {
  auto path = plugin_args::string_arg(args, "path", "read_text_file");
  if (!path) return std::unexpected(path.error());
  if (auto checked = fs_scope::check(*path, app); !checked) return std::unexpected(checked.error());

  // O_NONBLOCK: a FIFO placed in the scope must not hang the call.
  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::unexpected(read_failure(*path, errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  std::error_code ec;
  auto opened = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  auto home = std::filesystem::canonical(*app.base_dir(BaseDirectory::Home), ec);
  if (ec || opened.empty() || !fs_scope::allows(opened, home)) return std::unexpected(fs_scope::forbidden(*path));

  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(read_failure(*path, errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(read_failure(*path, EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(read_failure(*path, EINVAL));
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  if (static_cast<std::uint64_t>(st.st_size) > kMaxReadBytes) return std::unexpected(too_large(*path));

  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(read_failure(*path, errno));
    }
    if (n == 0) break;
    // A file may grow while it is read, or report no size at all.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxReadBytes) return std::unexpected(too_large(*path));
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return Json(std::move(bytes));
}

class FsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }
  std::expected<void, std::string> initialize(const AppHandle&, const Json&) override { return {}; }

  void handle(std::string_view command, Invocation inv) override {
    if (command == "exists") return inv.reply(exists(inv.args, *inv.app));
    if (command == "read_text_file") return inv.reply(read_text_file(inv.args, *inv.app));
    inv.reply(std::unexpected(plugin_args::unknown_command(name(), command)));
  }
};

}  // namespace

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace shell
