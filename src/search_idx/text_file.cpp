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

  // Read to the end, not to the size seen: the file may change while it is read. The buffer
  // holds one byte past the size seen, so that an unchanged file's end is found without
  // growing it, and it is never zero-filled: read writes every byte that is kept. One byte
  // past the bound tells a file that grew too large.
  std::string text;
  size_t used = 0;
  size_t want = static_cast<size_t>(std::min<std::uint64_t>(max_bytes, st.st_size) + 1);
  for (;;) {
    int failed = 0;
    text.resize_and_overwrite(want, [&](char* buffer, size_t size) {
      while (used < size) {
        const ssize_t got = ::read(file.fd, buffer + used, size - used);
        if (got < 0) {
          if (errno == EINTR) continue;
          failed = errno;
          break;
        }
        if (got == 0) break;
        used += static_cast<size_t>(got);
      }
      return used;
    });
    if (failed != 0) return std::unexpected(os_message(failed));
    if (used < want) break;  // the end of the file
    if (used > max_bytes) return std::unexpected(too_large(max_bytes, used));
    want = static_cast<size_t>(std::min<std::uint64_t>(max_bytes + 1, std::max<size_t>(want * 2, 4096)));
  }
  if (text.size() > max_bytes) return std::unexpected(too_large(max_bytes, text.size()));
  if (!shell::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace tovrin_zaza_lib::search_idx
