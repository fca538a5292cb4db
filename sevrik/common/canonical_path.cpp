/*
 * Resolves a path by opening it and asking the kernel for the descriptor's name, leaving the work
 * to the standard library when that name is unusable.
 */
#include "common/canonical_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <string>

namespace sevrik {

namespace fs = std::filesystem;

namespace {

std::expected<fs::path, std::error_code> library_canonical(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return std::unexpected(ec);
  return canonical;
}

}  // namespace

std::expected<fs::path, std::error_code> canonical_path(const fs::path& path) {
#ifdef O_PATH
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  // A failed open is reported at once, without trying the library.
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string name(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), name.data(), name.size());
  // A file unlinked since the open would be named "<path> (deleted)": not a path to give out.
  struct stat st {};
  const bool linked = ::fstat(fd, &st) == 0 && st.st_nlink > 0;
  ::close(fd);
  // readlink adds no terminator and cuts long names silently, so a result that fills the whole
  // buffer may be incomplete and is not used.
  if (length > 0 && static_cast<size_t>(length) < name.size() && name[0] == '/' && linked) {
    name.resize(static_cast<size_t>(length));
    return fs::path(std::move(name));
  }
#endif
  return library_canonical(path);
}

}  // namespace sevrik
