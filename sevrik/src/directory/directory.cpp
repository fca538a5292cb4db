/*
 * Supplies the default way to open a file, wrapping its shared handle in a slice.
 */
#include "directory/directory.h"

namespace sevrik {

std::expected<FileSlice, OpenReadError> Directory::open_read(const std::filesystem::path& path) const {
  auto handle = get_file_handle(path);
  if (!handle) return std::unexpected(handle.error());
  return FileSlice(std::move(*handle));
}

}  // namespace sevrik
