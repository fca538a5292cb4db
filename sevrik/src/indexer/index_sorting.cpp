/*
 * Finds the sort field in the schema by name and, separately, wraps a column's new-to-old order as
 * the segment's document mapping.
 */
#include "indexer/index_sorting.h"

#include <numeric>

#include "common/debug_format.h"

namespace sevrik {

Result<Field> sort_field_of(const IndexSortByField& sort_by_field, const Schema& schema) {
  auto field = schema.get_field(sort_by_field.field);
  if (!field) {
    return fail(SevrikError::invalid_argument("field to sort index by not found: " + debug_quote(sort_by_field.field)));
  }
  return *field;
}

DocIdMapping doc_id_mapping_from_sort_order(std::vector<uint32_t> new_to_old, uint32_t max_doc) {
  // With max_doc 3 an empty order becomes 0, 1, 2; with max_doc 0 it stays empty.
  if (new_to_old.empty() && max_doc > 0) {
    new_to_old.resize(max_doc);
    std::iota(new_to_old.begin(), new_to_old.end(), uint32_t{0});
  }
  return DocIdMapping::from_new_id_to_old_id(std::move(new_to_old));
}

}  // namespace sevrik
