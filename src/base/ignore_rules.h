// Ignore rules in Git's ignore-file syntax: one parsed ignore file and the glob matcher
// behind it. Used by the directory walker (dir_walker.h); knows nothing of directories on
// disk.
//
// Syntax of one ignore file, line by line (Git's rules):
//   - a line ending in "\n" or "\r\n"; a UTF-8 byte-order mark at the start is skipped;
//   - blank lines and lines starting with "#" are skipped ("\#" is a literal "#");
//   - trailing blanks are dropped unless escaped with a backslash ("a\ " keeps one blank);
//   - a leading "!" negates the pattern (re-includes what an earlier line ignored; "\!" is a
//     literal "!");
//   - a trailing "/" makes the pattern match directories only;
//   - a pattern with a "/" at the start or in the middle is anchored: it is matched against
//     the path relative to the ignore file's directory. Otherwise it is matched against the
//     entry's name at any depth below that directory;
//   - globs: "*" matches any run of bytes but "/", "?" one byte but "/", "[...]" a bracket
//     expression ("!" or "^" negates, ranges, POSIX classes such as "[:digit:]"), "\x" the byte
//     x; "**/" at the start matches any leading directories, "/**" at the end everything
//     inside, "/**/" zero or more directories; other runs of stars act as a single "*".
//   - matching is byte-wise and case-sensitive; the last matching line decides.
// Example: the lines "*.log", "!keep.log", "/build/" and "doc/**/*.tmp" ignore every .log file
// but keep.log, a directory build next to the ignore file, and .tmp files anywhere under doc.
//
// Thread safety: an IgnoreFile is immutable after parsing and may be shared between threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovrin_zaza_lib::project_files_indexing {

// Matches `text` against the glob `pattern` with the rules above ("/" only matched by a
// literal "/" or by "**"). Returns true on a match; an unterminated bracket never matches.
bool glob_match(std::string_view pattern, std::string_view text);

// The verdict of ignore rules on one entry.
enum class IgnoreMatch {
  None,       // no line matched
  Ignore,     // the last matching line ignores the entry
  Whitelist,  // the last matching line is a negation: the entry is kept
};

// One line of an ignore file, parsed.
struct IgnorePattern {
  // Shapes that are matched without the glob matcher (most lines are one of these).
  enum class Shape {
    Glob,      // anything else
    Literal,   // no special byte: equality with `literal`
    EndsWith,  // "*" then no special byte: a name ending in `literal`
  };
  std::string glob;       // the glob, without "!", the trailing "/" and a leading "/"
  bool negated = false;   // the line started with "!"
  bool dir_only = false;  // the line ended with "/"
  bool anchored = false;  // matched against the relative path, not the name
  Shape shape = Shape::Glob;
  std::string literal;    // for Literal and EndsWith
  // Anchored globs: the length of the run before the first special byte. That run is
  // compared as is and only the rest is globbed, so a "**" right after it counts as
  // leading ("a**/b" matches "a/x/b"), as in Git.
  size_t literal_prefix = 0;

  bool matches(std::string_view text) const;
};

// The patterns of one ignore file (or of a list of lines given in code), in line order.
class IgnoreFile {
 public:
  IgnoreFile() = default;

  // Parses the whole text of an ignore file. Never fails: lines that cannot match are kept
  // and simply never match.
  static IgnoreFile parse(std::string_view text);

  // Parses a list of lines, as if they were the lines of one file.
  static IgnoreFile from_lines(const std::vector<std::string>& lines);

  // The verdict for an entry whose path relative to this file's directory is `relative`
  // ("/"-separated, no leading "/", its last component being the entry's name).
  IgnoreMatch match(std::string_view relative, bool is_dir) const;

  bool empty() const { return patterns_.empty(); }
  bool has_anchored() const { return has_anchored_; }
  const std::vector<IgnorePattern>& patterns() const { return patterns_; }

 private:
  void add_line(std::string_view line);

  std::vector<IgnorePattern> patterns_;
  bool has_anchored_ = false;
};

}  // namespace tovrin_zaza_lib::project_files_indexing
