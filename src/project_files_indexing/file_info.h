// The listing's view of one walked entry: the rule that turns a walked entry into the row
// written to project_dirs_files (see file_rows.h), and the walk of a whole project
// directory with the listing's filters.
//
// Thread safety: the functions are reentrant; walk_project_dir may run on several threads
// at once (each call starts its own walk).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/dir_walker.h"
#include "project_files_indexing/file_rows.h"

namespace tovrin_zaza_lib::project_files_indexing {

// Files larger than this are not listed; a file of exactly this size is.
inline constexpr std::uint64_t MAX_LISTED_FILE_BYTES = 1'048'576;

// Entries the listing always leaves out, as lines of an ignore file at the root: build
// output, dependency folders and binary or generated files. Matched case-sensitively.
inline constexpr std::array<std::string_view, 35> LISTING_EXCLUSION_PATTERNS = {
    "node_modules/", "vendor/", "target/", "build/", "dist/", "__pycache__/", ".venv/",
    "venv/", "env/", ".env/", "Pods/", "packages/", "bower_components/",
    "*.png", "*.jpg", "*.jpeg", "*.gif", "*.bmp", "*.tiff", "*.ico", "*.pdf", "*.zip",
    "*.tar.gz", "*.exe", "*.dll", "*.so", "*.a", "*.o", "*.mp4", "*.mov", "*.avi", "*.wmv",
    "*.lock", "*.sqlite", "*.db"};

// The walker settings of a listing: hidden entries skipped, every ignore source honoured,
// LISTING_EXCLUSION_PATTERNS added, metadata read. `threads` as in WalkOptions.
WalkOptions listing_walk_options(unsigned threads = 0);

// Appends the row of `entry` (an entry below `root`) to `out`. Success also when the
// entry is a file over MAX_LISTED_FILE_BYTES, which is left out. Failure: the text of the
// first check that failed ("Failed to read metadata for {path}: {error}", "Invalid absolute
// path (non-UTF8?): {path}", ...); nothing is appended.
std::expected<void, std::string> process_entry(FileRows& out,
                                               std::string_view project_dir_id,
                                               std::string_view root, const WalkEntry& entry);

// Walks `root` with `options` and returns the row of every entry but the root, in walk
// order. Walk errors and entries that fail process_entry are reported on standard error
// ("Error during directory walk: {error}", "Skipping entry due to error: {text}") and left
// out.
FileRows walk_project_dir(const WalkOptions& options, const std::string& root,
                                       const std::string& project_dir_id);

}  // namespace tovrin_zaza_lib::project_files_indexing
