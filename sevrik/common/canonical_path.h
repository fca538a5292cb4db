// canonical_path: a path resolved the way std::filesystem::canonical resolves it (absolute,
// every symbolic link, "." and ".." followed), at the price of a few system calls instead of
// one readlink per component.
//
// On Linux the path is opened as an O_PATH descriptor (which needs no read permission) and
// the kernel's name for that descriptor is read back from /proc/self/fd; when that cannot be
// done (/proc not mounted, an unexpected answer) std::filesystem::canonical answers instead.
//
// Thread safety: a free function with no state; callable from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace sevrik {

// The canonical form of `path`, or the error of resolving it (ENOENT for a missing path or
// a dangling link, EACCES for a folder that cannot be searched, ...).
std::expected<std::filesystem::path, std::error_code> canonical_path(const std::filesystem::path& path);

}  // namespace sevrik
