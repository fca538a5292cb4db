#include "search_idx/text_file.h"

#include "shell/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tovrin_zaza_lib::search_idx {
namespace {

std::string os_message(int error) { return std::strerror(error); }

std::string too_large(std::uint64_t max_bytes, std::uint64_t size) {
  return "file is larger than " + std::to_string(max_bytes) + " bytes (" + std::to_string(size) + " bytes)";
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(os_message(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return std::unexpected(os_message(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(os_message(EISDIR));
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return std::unexpected(too_large(max_bytes, st.st_size));

  // Read to the end, not to the size seen: the file may change while it is read. One byte
  // past the bound tells a file that grew too large.
  std::string text;
  text.resize(static_cast<size_t>(st.st_size));
  size_t used = 0;
  for (;;) {
    if (used == text.size()) {
      if (text.size() > max_bytes) return std::unexpected(too_large(max_bytes, text.size()));
      text.resize(std::min<std::uint64_t>(max_bytes + 1, std::max<size_t>(text.size() * 2, 4096)));
    }
    const ssize_t got = ::read(file.fd, text.data() + used, text.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_message(errno));
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  text.resize(used);
  if (text.size() > max_bytes) return std::unexpected(too_large(max_bytes, text.size()));
  if (!shell::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace tovrin_zaza_lib::search_idx
