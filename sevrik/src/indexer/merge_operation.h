// MergeOperation: a merge in flight, and MergeInventory, the list of every merge still
// running.
//
// A merge counts as running exactly as long as some MergeOperation handle to it exists;
// dropping the last handle takes it out of the inventory, so its segments become
// mergeable again.
//
// Thread safety: handles may be copied and read from any thread; the inventory's list is
// guarded by its own mutex, never held together with the segment manager's lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "index/segment_id.h"

namespace sevrik {

struct InnerMergeOperation {
  // Deletes up to this opstamp are applied to the segments before they are merged.
  uint64_t target_opstamp = 0;
  // The segments to merge, in the order the merge policy listed them.
  std::vector<SegmentId> segment_ids;
};

class MergeInventory {
 public:
  // The operations still alive, in registration order.
  std::vector<std::shared_ptr<const InnerMergeOperation>> list() const;
  // The union of the segment ids of every live operation.
  std::set<SegmentId> segments_in_merge() const;

 private:
  friend class MergeOperation;
  void track(const std::shared_ptr<const InnerMergeOperation>& operation);

  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<const InnerMergeOperation>> operations_;  // guarded by mutex_
  std::condition_variable registered_;  // notified on every registration
};

class MergeOperation {
 public:
  // Builds the record and registers it in `inventory`.
  MergeOperation(MergeInventory& inventory, uint64_t target_opstamp, std::vector<SegmentId> segment_ids);

  uint64_t target_opstamp() const { return inner_->target_opstamp; }
  const std::vector<SegmentId>& segment_ids() const { return inner_->segment_ids; }

 private:
  std::shared_ptr<const InnerMergeOperation> inner_;
};

}  // namespace sevrik
