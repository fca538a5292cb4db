// MergePolicy: decides which segments of one register the writer merges together.
//
// A policy sees the segments of either the committed or the uncommitted register, never
// both at once, and proposes groups of them (MergeCandidate) to merge into one segment.
// A segment appears in at most one candidate; no candidate is empty.
//
// Thread safety: implementations keep no mutable state; a policy may be shared between
// threads and called from any of them.
#pragma once

#include <string>
#include <vector>

#include "index/index_meta.h"
#include "index/segment_id.h"

namespace sevrik {

// The ids of segments to merge into one.
struct MergeCandidate {
  std::vector<SegmentId> segment_ids;
  bool operator==(const MergeCandidate&) const = default;
};

class MergePolicy {
 public:
  virtual ~MergePolicy() = default;
  // The policy and its settings, in structural form (for log lines).
  virtual std::string debug() const = 0;
  virtual std::vector<MergeCandidate> compute_merge_candidates(const std::vector<SegmentMeta>& segments) const = 0;
};

}  // namespace sevrik
