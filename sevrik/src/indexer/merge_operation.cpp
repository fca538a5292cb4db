/*
 * Keeps weak pointers to merge records under a mutex, so a record drops out of list() once nothing
 * holds it any more, with no call to deregister it.
 */
#include "indexer/merge_operation.h"

#include <algorithm>

namespace sevrik {

void MergeInventory::track(const std::shared_ptr<const InnerMergeOperation>& operation) {
  {
    std::lock_guard lock(mutex_);
    // Expired pointers are swept out only here; between registrations the vector may hold dead
    // ones, which list() skips.
    std::erase_if(operations_, [](const auto& weak) { return weak.expired(); });
    operations_.push_back(operation);
  }
  registered_.notify_all();
}

std::vector<std::shared_ptr<const InnerMergeOperation>> MergeInventory::list() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<const InnerMergeOperation>> live;
  for (const auto& weak : operations_) {
    if (auto operation = weak.lock()) live.push_back(std::move(operation));
  }
  return live;
}

std::set<SegmentId> MergeInventory::segments_in_merge() const {
  std::set<SegmentId> ids;
  // list() locks mutex_ itself, so holding that non-recursive mutex here as well would deadlock.
  for (const auto& operation : list()) ids.insert(operation->segment_ids.begin(), operation->segment_ids.end());
  return ids;
}

MergeOperation::MergeOperation(MergeInventory& inventory, uint64_t target_opstamp, std::vector<SegmentId> segment_ids)
    : inner_(std::make_shared<const InnerMergeOperation>(
          InnerMergeOperation{.target_opstamp = target_opstamp, .segment_ids = std::move(segment_ids)})) {
  inventory.track(inner_);
}

}  // namespace sevrik
