// PathToUnorderedId: the table of a segment's JSON paths. While the segment is built, the
// term of a JSON leaf carries a 4-byte id of its path instead of the path bytes; the ids
// are given in order of first appearance (0, 1, 2, ...). When the segment is written, the
// ids are ranked by the paths' bytes so that the terms can be sorted by path.
//
//   insert "b" -> 0, insert "a" -> 1
//   unordered_id_to_ordered_id() = [1, 0]     ordered_id_to_path() = ["a", "b"]
//
// Path bytes are the segments joined by the separator byte 1 (see schema/json_path_writer.h).
//
// Thread safety: none; owned by one segment's indexing context.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sevrik {

class PathToUnorderedId {
 public:
  // The id of `path`, inserting it with the next id when new.
  uint32_t get_or_allocate_unordered_id(std::string_view path) {
    if (auto id = get(path)) return *id;
    return insert_new_path(path);
  }
  // Inserts a path that is not in the table yet and returns its id.
  uint32_t insert_new_path(std::string_view path) {
    const auto id = static_cast<uint32_t>(ids_.size());
    ids_.emplace(std::string(path), id);
    return id;
  }
  std::optional<uint32_t> get(std::string_view path) const {
    const auto it = ids_.find(path);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
  }
  size_t len() const { return ids_.size(); }

  // Entry i is the rank, in bytewise path order (a proper prefix first), of the path of id i.
  std::vector<uint32_t> unordered_id_to_ordered_id() const;
  // The paths in that order.
  std::vector<std::string> ordered_id_to_path() const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
  };
  // (path, id) pairs sorted by path bytes.
  std::vector<std::pair<std::string_view, uint32_t>> sorted() const;

  std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> ids_;
};

}  // namespace sevrik
