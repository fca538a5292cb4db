// An ignore-aware directory walker: yields every entry below a root directory, depth first
// with a directory before its contents, leaving out hidden entries and whatever the ignore
// files in force exclude. Knows nothing of databases; the project listing and the
// documentation index build both sit on it.
//
// Ignore sources, from the highest precedence to the lowest (the first that has a verdict
// for an entry decides, and within one source the deepest directory's file decides):
//   1. WalkOptions::extra_ignore_lines, read as an ignore file placed at the root;
//   2. ".ignore" files of every directory walked and of the root's parent directories;
//   3. ".gitignore" files of every directory walked and of the root's parent directories up
//      to the top of the Git work tree (also honoured outside a Git repository, from the
//      root down);
//   4. the repository's exclude file (info/exclude in the Git directory);
//   5. the user's global excludes file (core.excludesFile; see git_excludes.h).
// Sources 4 and 5 apply only inside a Git repository. A directory holding its own ".git" is
// the top of a nested repository: below it, the outer repository's .gitignore files and
// excludes no longer apply, and its own do. The syntax is Git's (ignore_rules.h). A
// .gitignore or .ignore that is a symbolic link is not read (as Git does for work-tree
// files); the exclude file and the global excludes file may be links.
//
// Walk rules: the root is yielded first (depth 0) and never filtered; symbolic links are
// yielded as themselves and never followed (the root itself may be a link); an ignored
// directory is neither yielded nor entered; there is no depth limit; entries of one
// directory come in the order the file system returns them. Problems (a directory that
// cannot be opened or read, an ignore file that cannot be read or is larger than 64 MiB,
// an entry whose type cannot be read) are yielded as error items in place and the walk
// goes on. A root holding a NUL character is refused with one error item.
//
// Directories are read by a pool of worker threads; the visitor is called on the calling
// thread only, in the order above, whatever the number of threads.
//
// Thread safety: walk_directory may be called from several threads at once; each call
// owns its workers. The visitor is never called concurrently with itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin_zaza_lib::project_files_indexing {

enum class EntryKind { Directory, File, Symlink, Other, Unknown };

// One walked entry.
struct WalkEntry {
  std::string path;            // the root exactly as given, joined with the relative path
  std::size_t relative_offset = 0;  // where the relative path starts inside `path`
  std::size_t depth = 0;       // 0 for the root, 1 for its entries, ...
  EntryKind kind = EntryKind::Unknown;  // the entry's own type (links are not followed)

  // The entry's own metadata (as lstat gives it), read when WalkOptions::read_metadata is
  // set. metadata_error is 0 when the fields below are valid, else the errno of the read.
  int metadata_error = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_sec = 0;   // seconds since 1970-01-01 UTC (negative before)
  std::uint32_t mtime_nsec = 0;

  // The path relative to the root, "/"-separated; empty for the root.
  std::string_view relative() const { return std::string_view(path).substr(relative_offset); }
  // The last component of the relative path; empty for the root.
  std::string_view name() const;
};

struct WalkOptions {
  bool skip_hidden = true;          // leave out entries whose name starts with "."
  bool dot_ignore_files = true;     // honour ".ignore" files
  bool git_ignore_files = true;     // honour ".gitignore", info/exclude, core.excludesFile
  bool parent_ignore_files = true;  // also read the ignore files of the root's parents
  std::vector<std::string> extra_ignore_lines;  // ignore-file lines placed at the root
  bool read_metadata = true;        // fill the metadata fields of every entry
  unsigned threads = 0;             // directory readers; 0: one per processor, at most 16
};

// An entry, or the text of a problem met at that point of the walk ("{path}: {reason}").
using WalkItem = std::expected<WalkEntry, std::string>;
using WalkVisitor = std::function<void(const WalkItem&)>;

// Walks `root` with `options`, calling `visit` once per item. Returns when the walk is
// complete. An exception thrown by `visit` (or a failed allocation in a worker) stops the
// workers and propagates to the caller.
void walk_directory(const std::string& root, const WalkOptions& options,
                    const WalkVisitor& visit);

}  // namespace tovrin_zaza_lib::project_files_indexing
