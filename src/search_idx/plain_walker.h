// The directory walk of the index build: a plain recursive walk that reads no ignore files.
//
// - The start is visited first (following a link, as a start always is), then, depth first,
//   every entry below it; a directory comes before its contents; no depth limit.
// - Entries of one directory come in the order the file system lists them.
// - Links are never followed below the start: a link to a directory is one entry, not
//   descended.
// - Every entry whose own name begins with "." is left out, a directory with its whole
//   subtree; this holds for the start too (a start named ".docs" yields nothing). A name
//   that is not valid UTF-8 passes.
// - A directory that cannot be read is reported through `on_error` and the walk goes on.
//
// This is not the ignore-aware walker of the project listing (base/dir_walker.h).
//
// Thread safety: walk_plain runs on the calling thread and shares nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tovrin_zaza_lib::search_idx {

struct WalkEntry {
  std::filesystem::path path;      // the start joined with the entry's names
  std::filesystem::file_type type; // the entry itself, not a link's target (the start: its target)
};

struct WalkError {
  std::string message;                        // "IO error for operation on {path}: {cause}"
  std::optional<std::filesystem::path> path;  // the path the error concerns, when known
};

void walk_plain(const std::filesystem::path& start, const std::function<void(const WalkEntry&)>& on_entry,
                const std::function<void(const WalkError&)>& on_error);

}  // namespace tovrin_zaza_lib::search_idx
