// SegmentManager: the writer's single record of which segments exist.
//
// Two registers: *uncommitted* (segments indexed since the last commit) and *committed*
// (those of the last `meta.json`, possibly replaced by merges since). A merge never mixes
// them: all its segments lie in one register, and its result goes back there.
//
// Thread safety: every operation takes the manager's one read-write lock itself (none is
// reentrant), so a commit, a merge's replacement and an addition are atomic with respect
// to each other. No lock is held while calling out of this module.
#pragma once

#include <optional>
#include <set>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error.h"
#include "index/index_meta.h"
#include "indexer/segment_entry.h"

namespace sevrik {

struct SegmentIdHash {
  size_t operator()(const SegmentId& id) const;
};

// Segment entries by id. Iteration order is unspecified. No lock of its own.
class SegmentRegister {
 public:
  void clear() { entries_.clear(); }
  // Replaces an entry with the same id.
  void add_segment_entry(SegmentEntry entry);
  // Absent ids are ignored.
  void remove_segment(const SegmentId& id) { entries_.erase(id); }
  std::optional<SegmentEntry> get(const SegmentId& id) const;
  // True for an empty list.
  bool contains_all(const std::vector<SegmentId>& ids) const;
  std::vector<SegmentEntry> segment_entries() const;
  std::vector<SegmentMeta> segment_metas() const;
  // The metas of the entries whose id is not in `in_merge`.
  std::vector<SegmentMeta> get_mergeable_segments(const std::set<SegmentId>& in_merge) const;
  std::vector<SegmentId> segment_ids() const;

 private:
  std::unordered_map<SegmentId, SegmentEntry, SegmentIdHash> entries_;
};

enum class RegisterKind { Committed, Uncommitted };

class SegmentManager {
 public:
  // Committed holds one entry per meta (a copy of `cursor`, no bitset); a later meta with
  // an id already present replaces the earlier one.
  static SegmentManager from_segments(const std::vector<SegmentMeta>& metas, const DeleteCursor& cursor) {
    return SegmentManager(metas, cursor);
  }
  SegmentManager(const std::vector<SegmentMeta>& metas, const DeleteCursor& cursor);

  // (committed metas, uncommitted metas), each without the ids in `in_merge`.
  std::pair<std::vector<SegmentMeta>, std::vector<SegmentMeta>> get_mergeable_segments(
      const std::set<SegmentId>& in_merge) const;
  // Copies of the uncommitted entries followed by copies of the committed ones.
  std::vector<SegmentEntry> segment_entries() const;
  void remove_all_segments();
  // Both registers are replaced: `entries` become the committed register.
  void commit(std::vector<SegmentEntry> entries);
  // Copies of the entries of `ids`, in that order, when all lie in one register; else
  // InvalidArgument "Merge operation sent for segments that are not all uncommitted or
  // committed.".
  Result<std::vector<SegmentEntry>> start_merge(const std::vector<SegmentId>& ids) const;
  void add_segment(SegmentEntry entry);
  // Replaces `before` by `after` (when present) in the register holding all of `before`;
  // when none does, logs two warnings, drops `after` and fails with InvalidArgument.
  Result<RegisterKind> end_merge(const std::vector<SegmentId>& before, std::optional<SegmentEntry> after);
  // Drops committed segments with no alive document, then returns the committed metas.
  std::vector<SegmentMeta> committed_segment_metas();

 private:
  mutable std::shared_mutex mutex_;
  SegmentRegister uncommitted_;  // guarded by mutex_
  SegmentRegister committed_;    // guarded by mutex_
};

}  // namespace sevrik
