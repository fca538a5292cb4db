#include "project_files_indexing/file_info.h"

#include <cstdio>
#include <system_error>

#include "base/utf8_text.h"

namespace tovrin_zaza_lib::project_files_indexing {

namespace {

// One line on standard error, written with a single call so that lines of concurrent runs
// do not interleave.
void print_line(std::string line) {
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// The extension of a file name: the text after the last dot, none when there is no dot
// (a leading dot, as in ".profile", starts the name and does not count).
std::optional<std::string_view> extension_of(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

WalkOptions listing_walk_options(unsigned threads) {
  WalkOptions options;
  options.skip_hidden = true;
  options.dot_ignore_files = true;
  options.git_ignore_files = true;
  options.parent_ignore_files = true;
  options.extra_ignore_lines.assign(LISTING_EXCLUSION_PATTERNS.begin(),
                                    LISTING_EXCLUSION_PATTERNS.end());
  options.read_metadata = true;
  options.threads = threads;
  return options;
}

std::expected<void, std::string> process_entry(FileRows& out,
                                               std::string_view project_dir_id,
                                               std::string_view root, const WalkEntry& entry) {
  if (entry.metadata_error != 0) {
    return std::unexpected("Failed to read metadata for " + utf8_lossy(entry.path) + ": " +
                           std::system_category().message(entry.metadata_error));
  }
  const bool is_dir = entry.kind == EntryKind::Directory;
  if (!is_dir && entry.size > MAX_LISTED_FILE_BYTES) return {};

  const std::string_view full(entry.path);
  if (!full.starts_with(root) || entry.relative_offset < root.size() ||
      entry.relative_offset >= full.size()) {
    return std::unexpected("Failed to compute relative path for: " + utf8_lossy(entry.path));
  }
  // The relative path is a part of the absolute one: when the absolute path is valid UTF-8
  // (or the entry is refused for it) no replacement can happen, so it is copied as it is.
  if (!is_valid_utf8(full)) {
    return std::unexpected("Invalid absolute path (non-UTF8?): " + utf8_lossy(entry.path));
  }
  const std::string_view name = entry.name();  // a part of the valid path
  if (name.empty()) {
    return std::unexpected("Invalid file name (non-UTF8?): " + utf8_lossy(entry.path));
  }
  // Short extensions are lower-cased without an allocation (small-string storage).
  std::optional<std::string> ext;
  if (!is_dir) {
    if (std::optional<std::string_view> found = extension_of(name)) ext = utf8_to_lower(*found);
  }
  out.add_entry(project_dir_id, full, entry.relative_offset,
                static_cast<std::size_t>(name.data() - full.data()),
                ext ? std::optional<std::string_view>(*ext) : std::nullopt, is_dir,
                is_dir ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(entry.size)),
                entry.mtime_sec);
  return {};
}

FileRows walk_project_dir(const WalkOptions& options, const std::string& root,
                          const std::string& project_dir_id) {
  FileRows files;
  walk_directory(root, options, [&](const WalkItem& item) {
    if (!item) {
      print_line("Error during directory walk: " + utf8_lossy(item.error()));
      return;
    }
    if (item->depth == 0) return;
    if (auto done = process_entry(files, project_dir_id, root, *item); !done) {
      print_line("Skipping entry due to error: " + done.error());
    }
  });
  return files;
}

}  // namespace tovrin_zaza_lib::project_files_indexing
