// JsonPathWriter: builds the path bytes of a leaf inside a JSON value, segment by segment,
// while a JSON object is walked; encode_column_name: the column name of a JSON path in the
// fast fields.
//
// Path bytes: the segments joined by the separator byte 1 (kJsonPathSegmentSep). With
// expand dots on, every "." inside a pushed segment is written as the separator too, so a
// key "a.b" and a key "b" inside an object under "a" give the same path:
//
//   push "a", push "b"            -> 61 01 62
//   expand dots, push "a.b"       -> 61 01 62
//   no expand dots, push "a.b"    -> 61 2E 62
//
// Pushing and popping only move lengths; the writer is reused across leaves and documents.
//
// Thread safety: none; a plain value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sevrik {

class JsonPathWriter {
 public:
  JsonPathWriter() = default;
  explicit JsonPathWriter(bool expand_dots) : expand_dots_(expand_dots) {}

  void set_expand_dots(bool expand_dots) { expand_dots_ = expand_dots; }
  // Appends a segment (after a separator unless the path is empty).
  void push(std::string_view segment);
  // Removes the last pushed segment (nothing when none is left).
  void pop();
  // Empties the path.
  void clear() {
    path_.clear();
    lengths_.clear();
  }
  // The path bytes.
  std::string_view as_str() const { return path_; }

 private:
  std::string path_;
  std::vector<size_t> lengths_;  // the path's length before each pushed segment
  bool expand_dots_ = false;
};

// The path bytes of `field_name` (dots never expanded) followed by the segments of
// `json_path` (split as split_json_path does, dots expanded when `expand_dots`).
std::string encode_column_name(std::string_view field_name, std::string_view json_path, bool expand_dots);

}  // namespace sevrik
