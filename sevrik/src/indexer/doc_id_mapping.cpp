/*
 * Builds the inverse of a new-to-old id list in one pass, sized by the largest old id so that a
 * list skipping some ids still fits.
 */
#include "indexer/doc_id_mapping.h"

#include <algorithm>

namespace sevrik {

DocIdMapping DocIdMapping::from_new_id_to_old_id(std::vector<uint32_t> new_to_old) {
  // An empty list has no largest element to read below.
  if (new_to_old.empty()) return DocIdMapping({}, {});
  const uint32_t max_old_id = *std::max_element(new_to_old.begin(), new_to_old.end());
  std::vector<uint32_t> old_to_new(static_cast<size_t>(max_old_id) + 1, 0);
  for (size_t new_id = 0; new_id < new_to_old.size(); ++new_id) {
    old_to_new[new_to_old[new_id]] = static_cast<uint32_t>(new_id);
  }
  return DocIdMapping(std::move(new_to_old), std::move(old_to_new));
}

}  // namespace sevrik
