/*
 * Builds JSON path bytes as a stack of segments: push records the path's length before it appends,
 * and pop cuts the path back to that length, so leaving a nested object needs no search for a
 * separator.
 */
#include "schema/json_path_writer.h"

#include <algorithm>

#include "schema/schema.h"
#include "schema/term.h"

namespace sevrik {

void JsonPathWriter::push(std::string_view segment) {
  lengths_.push_back(path_.size());
  if (!path_.empty()) path_.push_back(static_cast<char>(kJsonPathSegmentSep));
  const size_t start = path_.size();
  path_.append(segment);
  if (expand_dots_) std::replace(path_.begin() + start, path_.end(), '.', static_cast<char>(kJsonPathSegmentSep));
}

void JsonPathWriter::pop() {
  if (lengths_.empty()) return;
  path_.resize(lengths_.back());
  lengths_.pop_back();
}

std::string encode_column_name(std::string_view field_name, std::string_view json_path, bool expand_dots) {
  JsonPathWriter writer(false);
  writer.push(field_name);
  // Set only after the field name is in, so a dot in that name stays a dot.
  writer.set_expand_dots(expand_dots);
  for (const std::string& segment : split_json_path(json_path)) writer.push(segment);
  return std::string(writer.as_str());
}

}  // namespace sevrik
