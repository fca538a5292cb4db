// FileInfo, the record of one project_dirs_files row, and FileRows: the rows of one
// listing run, packed so that building them costs no allocation
// per row or per field. A large tree has hundreds of thousands of entries; giving each of
// them a FileInfo with its own strings made building the list cost more than walking the
// tree (most of it first touches of fresh memory as strings and the growing vector were
// allocated and moved).
//
// Every text of every row is copied into large blocks of bytes that never move, and a row
// keeps (offset, length) pairs into its block. A walked entry stores its absolute path once:
// its relative path and its name are parts of it. Rows live in blocks of their own, so
// adding a row never moves the rows before it. Views handed out stay valid until the
// FileRows is destroyed (moving it keeps them valid).
//
// Thread safety: none; one thread at a time (the walk builds it, then the database write
// reads it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include <string>

namespace tovrin_zaza_lib::project_files_indexing {

// One listed entry, in the column order of its project_dirs_files row.
struct FileInfo {
  std::string id;              // a new version-7 UUID on every run
  std::string project_dir_id;  // the listed project_dirs row
  std::string path;            // relative to the root, "/"-separated (invalid bytes replaced)
  std::string absolute_path;   // the root as given, joined with `path`
  std::string name;            // the last component
  std::optional<std::string> ext;  // files: lower-cased text after the last dot; dirs: none
  bool is_dir = false;
  std::optional<std::int64_t> size_bytes;  // files only
  std::string last_modified;   // whole seconds since 1970 in decimal; "0" before 1970
};

// One row as views into the FileRows that holds it; the fields are FileInfo's.
struct FileRowView {
  std::string_view id;
  std::string_view project_dir_id;
  std::string_view path;
  std::string_view absolute_path;
  std::string_view name;
  std::optional<std::string_view> ext;
  bool is_dir = false;
  std::optional<std::int64_t> size_bytes;
  std::string_view last_modified;
};

class FileRows {
 public:
  FileRows() = default;
  FileRows(FileRows&&) noexcept = default;
  FileRows& operator=(FileRows&&) noexcept = default;
  FileRows(const FileRows&) = delete;
  FileRows& operator=(const FileRows&) = delete;

  // Appends a copy of `info`.
  void push_back(const FileInfo& info);

  // Appends the row of a walked entry: `relative_offset` and `name_offset` say where the
  // relative path and the name start inside `absolute_path`; the id is a new version-7
  // UUID; `mtime_sec` is written in decimal ("0" before 1970). The project directory id is
  // stored once for a run of rows that share it.
  void add_entry(std::string_view project_dir_id, std::string_view absolute_path,
                 std::size_t relative_offset, std::size_t name_offset,
                 std::optional<std::string_view> ext, bool is_dir,
                 std::optional<std::int64_t> size_bytes, std::int64_t mtime_sec);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The row at `i` (< size()).
  FileRowView operator[](std::size_t i) const;
  // An owning copy of the row at `i`.
  FileInfo info(std::size_t i) const;

 private:
  struct Span {
    std::uint32_t offset = 0;  // from the row's `bytes`
    std::uint32_t size = 0;
  };
  struct Row {
    const char* bytes = nullptr;  // the start of the row's texts in a text block
    const char* dir_id = nullptr;  // the project directory id (shared by a run of rows)
    std::uint32_t dir_id_size = 0;
    Span id, path, absolute_path, name, ext, last_modified;
    std::int64_t size_bytes = 0;
    bool has_ext = false;
    bool has_size = false;
    bool is_dir = false;
  };
  // Blocks are huge-page sized and aligned (see file_rows.cpp).
  static constexpr std::size_t kBlockBytes = std::size_t{2} << 20;
  static constexpr std::size_t kTextBlockBytes = kBlockBytes;
  static constexpr std::size_t kRowsPerBlock = kBlockBytes / sizeof(Row);
  struct FreeBlock {
    void operator()(void* p) const;
  };
  using Block = std::unique_ptr<char, FreeBlock>;
  static_assert(std::is_trivially_destructible_v<Row>, "rows are never destroyed one by one");

  // Room for `n` contiguous text bytes; the returned pointer stays valid.
  char* reserve_text(std::size_t n);
  // The project directory id as stored: the previous row's when equal, else a new copy.
  const char* intern_dir_id(std::string_view id);
  Row& new_row();

  std::vector<Block> text_blocks_;
  char* text_next_ = nullptr;  // free space of the last text block
  std::size_t text_left_ = 0;
  std::vector<Block> row_blocks_;  // each holds kRowsPerBlock Rows
  std::size_t count_ = 0;
  std::string_view last_dir_id_;  // points into a text block
};

}  // namespace tovrin_zaza_lib::project_files_indexing
