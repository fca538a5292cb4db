// SegmentUpdater: the index writer's back office. Indexing workers hand it finished
// segments, the writer's commit hands it the commit opstamp and payload, and it decides
// and runs merges.
//
// Every change of the segment set and every write of meta.json runs on one task thread
// ("segment_updater"), one task at a time in queue order. Merges run on four merge threads
// ("merge_thread_0" … "merge_thread_3") and come back to the task thread to publish their
// result. After each commit and each published merge, index files no living segment names
// are deleted.
//
// Once `kill`ed (by the writer's rollback or drop) the updater takes no new work: the
// schedule operations fail at once with SystemError "Segment updater killed", `save_metas`
// succeeds without writing, and merges still running are refused when they publish.
// `wait_for_idle` lets the writer wait for every task and merge before it gives up the
// index's writer lock, so no merge writes into an index another writer owns.
//
// Thread safety: SegmentUpdater is a cheap handle (shared pointer); copies may be used
// from any thread. The segment manager, the merge inventory, the active meta and the merge
// policy each guard themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "common/concurrency/future_result.h"
#include "common/error.h"
#include "index/index.h"
#include "indexer/delete_queue.h"
#include "indexer/merge_operation.h"
#include "indexer/merge_policy.h"
#include "indexer/segment_entry.h"
#include "indexer/stamper.h"

namespace sevrik {

struct InnerSegmentUpdater;

class SegmentUpdater {
 public:
  inline static const std::string kKilled = "Segment updater killed";
  inline static const std::string kTaskLost = "A segment_updater future did not succeed. This should never happen.";
  inline static const std::string kMergeLost = "Merge operation failed.";

  // Reads the index's last commit, builds the registers from it and starts the threads.
  // Errors: reading meta.json; SystemError "Failed to spawn segment updater thread" /
  // "Failed to spawn segment merging thread".
  static Result<SegmentUpdater> create(Index index, Stamper stamper, const DeleteCursor& delete_cursor);

  std::shared_ptr<const MergePolicy> get_merge_policy() const;
  void set_merge_policy(std::shared_ptr<const MergePolicy> policy) const;

  // Registers a finished segment (and considers merges) on the task thread.
  FutureResult<void> schedule_add_segment(SegmentEntry entry) const;
  // Applies deletes up to `opstamp`, makes every known segment committed, writes meta.json
  // and collects garbage, on the task thread. The result is the opstamp. If writing
  // meta.json fails, the registers are already swapped but meta.json and the active meta
  // are unchanged.
  FutureResult<uint64_t> schedule_commit(uint64_t opstamp, std::optional<std::string> payload) const;
  // Drops every committed and uncommitted segment (takes effect at the next commit).
  void remove_all_segments() const;

  void kill() const;
  bool is_alive() const;
  // Waits until the tasks and merges queued before the call, and the publications of those
  // merges, have ended. After `kill` nothing new can start, so the updater is then idle for
  // good; without it (a test or benchmark waiting for a merge) a merge that a publication
  // started may still be running. Never call it from the updater's own threads.
  void wait_for_idle() const;

  // The content of the last meta.json this updater wrote or read.
  std::shared_ptr<const IndexMeta> load_meta() const;
  // Every file a living segment names, plus meta.json.
  std::set<std::filesystem::path> list_files() const;

 private:
  explicit SegmentUpdater(std::shared_ptr<InnerSegmentUpdater> inner) : inner_(std::move(inner)) {}
  friend struct UpdaterTasks;
  std::shared_ptr<InnerSegmentUpdater> inner_;
};

}  // namespace sevrik
