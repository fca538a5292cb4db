/*
 * Derives byte-ordered views of the path table; both public methods sort afresh, so ranks and path
 * list match only if no path is inserted between the calls.
 */
#include "postings/path_to_unordered_id.h"

#include <algorithm>

namespace sevrik {

std::vector<std::pair<std::string_view, uint32_t>> PathToUnorderedId::sorted() const {
  std::vector<std::pair<std::string_view, uint32_t>> pairs(ids_.begin(), ids_.end());
  // string_view compares as unsigned bytes (char_traits<char>::compare is memcmp-like).
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

std::vector<uint32_t> PathToUnorderedId::unordered_id_to_ordered_id() const {
  const auto pairs = sorted();
  std::vector<uint32_t> result(pairs.size());
  // Ids run from 0 without gaps, so every slot is filled exactly once.
  for (size_t rank = 0; rank < pairs.size(); ++rank) result[pairs[rank].second] = static_cast<uint32_t>(rank);
  return result;
}

std::vector<std::string> PathToUnorderedId::ordered_id_to_path() const {
  std::vector<std::string> paths;
  for (const auto& [path, id] : sorted()) paths.emplace_back(path);
  return paths;
}

}  // namespace sevrik
