// Reading a whole file as UTF-8 text, bounded: the index build and the content reply both
// read Markdown files whole, and neither may be made to hold an arbitrarily large one.
//
// Thread safety: a pure function of the file system.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace tovrin_zaza_lib::search_idx {

// Files larger than this (16 MiB) are not read.
inline constexpr std::uint64_t kMaxTextFileBytes = 16u << 20;

// The whole content of `path` (links followed). Failure texts:
//   the operating system's message                       cannot open or read
//   "stream did not contain valid UTF-8"                 not UTF-8
//   "file is larger than 16777216 bytes ({n} bytes)"     over kMaxTextFileBytes
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path,
                                                       std::uint64_t max_bytes = kMaxTextFileBytes);

}  // namespace tovrin_zaza_lib::search_idx
