// Test fixture of the merge tests: segment records tracked by an inventory, as the index keeps
// them.
#pragma once

#include <cstdint>
#include <utility>

#include "index/index_meta.h"

namespace sevrik::testing {

// A record with a random id and `max_doc` documents, `deleted` of them deleted (at opstamp
// 1), tracked by `inventory`.
inline SegmentMeta tracked_segment(SegmentMetaInventory& inventory, uint32_t max_doc, uint32_t deleted = 0) {
  InnerSegmentMeta record;
  record.segment_id = SegmentId::generate_random();
  record.max_doc = max_doc;
  if (deleted > 0) record.deletes = DeleteMeta{.num_deleted_docs = deleted, .opstamp = 1};
  return inventory.track(std::move(record));
}

}  // namespace sevrik::testing
