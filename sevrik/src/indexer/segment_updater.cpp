/*
 * Adds, commits and merge results change the segment set in closures that run one after another on
 * a single-thread pool, while merges run on a second pool. `UpdaterTasks::schedule` queues the
 * closures; adds and commits end in `consider_merge_options`, which asks the policy for candidates
 * and passes them to `start_merge`. A merge writes its segment on a merge thread, then queues
 * `end_merge_task` and blocks until that has swapped the inputs for the result. The closures share
 * one `InnerSegmentUpdater` through a copied handle. Metas must be released before garbage
 * collection, since a held meta keeps its files.
 */
#include "indexer/segment_updater.h"

#include <algorithm>
#include <atomic>
#include <shared_mutex>

#include "common/concurrency/task_pool.h"
#include "common/log.h"
#include "index/segment.h"
#include "indexer/delete_application.h"
#include "indexer/index_merger.h"
#include "indexer/segment_serializer.h"
#include "indexer/log_merge_policy.h"
#include "indexer/segment_manager.h"

namespace sevrik {

namespace {
constexpr std::string_view kTarget = "sevrik::indexer::segment_updater";
constexpr size_t kNumMergeThreads = 4;

void log_at(log::Level level, const std::string& message) {
  if (log::enabled(level, kTarget)) log::write(level, kTarget, message);
}

std::string ids_debug(const std::vector<SegmentId>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ", ";
    out += ids[i].to_string();
  }
  return out + "]";
}
}  // namespace

// The state behind each copy of one `SegmentUpdater`; queued closures hold a handle and so keep it
// alive. The constructor leaves both pools null, and `SegmentUpdater::create` sets them before it
// returns the first handle.
struct InnerSegmentUpdater {
  InnerSegmentUpdater(Index idx, const std::vector<SegmentMeta>& segments, const DeleteCursor& cursor, Stamper st,
                      std::shared_ptr<const IndexMeta> meta)
      : index(std::move(idx)),
        segment_manager(SegmentManager::from_segments(segments, cursor)),
        stamper(std::move(st)),
        active_meta(std::move(meta)) {}

  Index index;
  SegmentManager segment_manager;
  Stamper stamper;
  MergeInventory merge_inventory;
  // Goes from false to true once and is never reset here. `schedule`, `save_metas` and
  // `consider_merge_options` each test it, because a task queued before the kill still runs.
  std::atomic<bool> killed{false};

  mutable std::shared_mutex meta_mutex;
  std::shared_ptr<const IndexMeta> active_meta;  // guarded by meta_mutex
  mutable std::shared_mutex policy_mutex;
  std::shared_ptr<const MergePolicy> merge_policy = std::make_shared<LogMergePolicy>();  // guarded by policy_mutex

  // Declared last: destroyed first, so their threads stop before the state they use goes.
  std::unique_ptr<TaskPool> merge_pool;
  std::unique_ptr<TaskPool> task_pool;
};

// The bodies of the updater's tasks; each runs on the thread named in its comment.
struct UpdaterTasks {
  // Queues `task` on the task thread unless the updater is killed.
  template <typename T, typename F>
  static FutureResult<T> schedule(const SegmentUpdater& updater, F task) {
    if (!updater.is_alive()) return FutureResult<T>::from_error(SevrikError::system_error(SegmentUpdater::kKilled));
    auto [sender, future] = FutureResult<T>::create(SegmentUpdater::kTaskLost);
    updater.inner_->task_pool->spawn(
        [s = std::make_shared<OneshotSender<T>>(std::move(sender)), task = std::move(task)]() mutable {
          s->send(task());
        });
    return std::move(future);
  }

  // Task thread.
  static Result<void> save_metas(const SegmentUpdater& updater, uint64_t opstamp, std::optional<std::string> payload) {
    InnerSegmentUpdater& inner = *updater.inner_;
    if (!updater.is_alive()) return {};
    std::vector<SegmentMeta> metas = inner.segment_manager.committed_segment_metas();
    // Largest segment first: the negated counts turn ascending order into descending, so max_doc
    // values 10, 300, 40 have keys -10, -300, -40 and come out as 300, 40, 10. Segments of equal
    // size keep the order the segment manager gave them.
    std::stable_sort(metas.begin(), metas.end(), [](const SegmentMeta& a, const SegmentMeta& b) {
      return -static_cast<int32_t>(a.max_doc()) < -static_cast<int32_t>(b.max_doc());
    });
    auto meta = std::make_shared<IndexMeta>();
    meta->index_settings = inner.index.settings();
    meta->segments = std::move(metas);
    meta->schema = inner.index.schema();
    meta->opstamp = opstamp;
    meta->payload = std::move(payload);
    // The `sevrik::` prefix is needed, since the plain name would find this member function. The
    // file is written before the active meta is swapped, so after an error `load_meta` still
    // returns the previous meta.
    if (auto r = sevrik::save_metas(*meta, inner.index.directory()); !r) return r;
    std::unique_lock lock(inner.meta_mutex);
    inner.active_meta = std::move(meta);
    return {};
  }

  // Any thread; the result is ignored by every caller.
  static void garbage_collect_files(const SegmentUpdater& updater) {
    log_at(log::Level::Info, "Running garbage collection");
    auto r = updater.inner_->index.directory().garbage_collect([&] { return updater.list_files(); });
    if (!r) log_at(log::Level::Warn, "Garbage collection failed: " + r.error().to_string());
  }

  // Task thread.
  static void consider_merge_options(const SegmentUpdater& updater) {
    InnerSegmentUpdater& inner = *updater.inner_;
    if (!updater.is_alive()) return;  // a killed updater starts no merge
    const std::set<SegmentId> in_merge = inner.merge_inventory.segments_in_merge();
    auto [committed, uncommitted] = inner.segment_manager.get_mergeable_segments(in_merge);
    const auto policy = updater.get_merge_policy();
    // Uncommitted segments can take deletes up to now, because meta.json does not name them yet.
    // Committed ones stop at the opstamp of the last commit: with a commit at 30 and a delete
    // queued at 35, merging them up to 35 would make the delete visible before it is committed.
    const uint64_t fresh_opstamp = inner.stamper.stamp();
    std::vector<MergeOperation> operations;
    for (auto& candidate : policy->compute_merge_candidates(uncommitted)) {
      operations.emplace_back(inner.merge_inventory, fresh_opstamp, std::move(candidate.segment_ids));
    }
    const uint64_t committed_opstamp = updater.load_meta()->opstamp;
    for (auto& candidate : policy->compute_merge_candidates(committed)) {
      operations.emplace_back(inner.merge_inventory, committed_opstamp, std::move(candidate.segment_ids));
    }
    for (auto& operation : operations) (void)start_merge(updater, std::move(operation));
  }

  // Task thread queues; a merge thread works.
  static FutureResult<std::optional<SegmentMeta>> start_merge(const SegmentUpdater& updater, MergeOperation operation) {
    InnerSegmentUpdater& inner = *updater.inner_;
    auto entries = inner.segment_manager.start_merge(operation.segment_ids());
    if (!entries) {
      log_at(log::Level::Warn,
             "Starting the merge failed for the following reason. This is not fatal. " + entries.error().to_string());
      return FutureResult<std::optional<SegmentMeta>>::from_error(entries.error());
    }
    log_at(log::Level::Info, "Starting merge  - " + ids_debug(operation.segment_ids()));
    auto [sender, future] = FutureResult<std::optional<SegmentMeta>>::create(SegmentUpdater::kMergeLost);
    inner.merge_pool->spawn([updater, entries = std::move(*entries), operation = std::move(operation),
                             s = std::make_shared<OneshotSender<std::optional<SegmentMeta>>>(std::move(sender))]() mutable {
      s->send(merge(updater, std::move(entries), std::move(operation)));
    });
    return std::move(future);
  }

  // Merge thread.
  static Result<std::optional<SegmentMeta>> merge(const SegmentUpdater& updater, std::vector<SegmentEntry> entries,
                                                  MergeOperation operation) {
    // Counts documents by the metas as they stand, before newer deletes are applied. If two inputs
    // of 100 and 50 documents are fully deleted, the sum is 0, no segment is written and `merged`
    // stays empty, so publication just removes the inputs.
    uint64_t alive = 0;
    for (const auto& entry : entries) alive += entry.meta().num_docs();
    std::optional<SegmentEntry> merged;
    if (alive > 0) {
      auto built = write_merged_segment(updater, entries, operation);
      if (!built) {
        log_at(log::Level::Warn, "Merge of " + ids_debug(operation.segment_ids()) +
                                     " was cancelled: " + built.error().debug());
        return fail(built.error());
      }
      merged = std::move(*built);
    }
    // The inputs' metas go before publication, so that the garbage collection after it
    // no longer counts their files as living.
    entries.clear();
    return end_merge(updater, std::move(operation), std::move(merged));
  }

  // Merge thread: brings the entries' deletes up to the operation's target and writes the
  // merged segment. The merged entry keeps the first entry's delete cursor, so deletes
  // queued after the target reach the merged segment at publication or at the next commit.
  // On error the files written so far are left for garbage collection.
  static Result<SegmentEntry> write_merged_segment(const SegmentUpdater& updater, std::vector<SegmentEntry>& entries,
                                                   const MergeOperation& operation) {
    const Index& index = updater.inner_->index;
    std::vector<Segment> segments;
    std::vector<std::optional<AliveBitSet>> alive_sets;
    segments.reserve(entries.size());
    alive_sets.reserve(entries.size());
    for (auto& entry : entries) {
      Segment segment = index.segment(entry.meta());
      // Each input is brought to the same opstamp, whatever point it had reached. With a target of
      // 20, a delete queued at 15 is applied here and one at 25 is left to the cursor.
      if (auto r = advance_deletes(segment, entry, operation.target_opstamp()); !r) return fail(r.error());
      segments.push_back(std::move(segment));
      // Deletes a worker applied travel in the entry until a commit writes them.
      alive_sets.push_back(entry.alive_bitset() ? std::optional(AliveBitSet::from_bit_set(*entry.alive_bitset()))
                                                : std::nullopt);
    }
    // Must follow the loop: by now the inputs have all been advanced to one target, so the first
    // cursor can stand for the others.
    DeleteCursor cursor = entries.front().delete_cursor();

    auto merger = IndexMerger::open_with_custom_alive_set(index.schema(), index.settings(), segments,
                                                          std::move(alive_sets));
    if (!merger) return fail(merger.error());
    Segment merged = index.new_segment();
    auto serializer = SegmentSerializer::for_segment(merged, true);
    if (!serializer) return fail(serializer.error());
    auto num_docs = std::move(*merger).write(std::move(*serializer));
    if (!num_docs) return fail(num_docs.error());
    auto with_docs = merged.with_max_doc(*num_docs);
    if (!with_docs) return fail(with_docs.error());
    SegmentMeta meta = with_docs->meta();
    meta.untrack_temp_docstore();  // a merge writes its store in place
    // No alive bitset is attached: the inputs' deletes went into the merger through `alive_sets`,
    // and later ones come through the cursor.
    return SegmentEntry(std::move(meta), std::move(cursor), std::nullopt);
  }

  // Merge thread queues and waits; the task thread works.
  static Result<std::optional<SegmentMeta>> end_merge(const SegmentUpdater& updater, MergeOperation operation,
                                                      std::optional<SegmentEntry> merged) {
    // Blocks a merge thread until the task thread has published. Called from the task thread it
    // would wait forever, as that pool's one worker could not reach the new task. After a kill,
    // `schedule` returns an error at once and the merged segment is never registered.
    auto future = schedule<std::optional<SegmentMeta>>(
        updater, [updater, operation = std::move(operation), merged = std::move(merged)]() mutable
        -> Result<std::optional<SegmentMeta>> {
          return end_merge_task(updater, std::move(operation), std::move(merged));
        });
    return future.wait();
  }

  // Task thread.
  static Result<std::optional<SegmentMeta>> end_merge_task(const SegmentUpdater& updater, MergeOperation operation,
                                                           std::optional<SegmentEntry> merged) {
    InnerSegmentUpdater& inner = *updater.inner_;
    log_at(log::Level::Info, "End merge " + (merged ? "Some(" + merged->meta().inner().debug() + ")" : std::string("None")));
    std::shared_ptr<const IndexMeta> previous = updater.load_meta();
    if (merged) {
      DeleteCursor cursor = merged->delete_cursor();
      // A commit may have run while this merge was writing. If the merge aimed at 20 and a commit
      // at 30 came in between, a delete at 25 passes the test (25 < 30) and is applied now;
      // otherwise the committed index would show the document again. A delete at 35 waits for the
      // next commit. The test reads a copy of the cursor, not the entry's own.
      if (cursor.load_block_if_required() && cursor.get() && cursor.get()->opstamp < previous->opstamp) {
        Segment segment = inner.index.segment(merged->meta());
        if (auto r = advance_deletes(segment, *merged, previous->opstamp); !r) {
          log_at(log::Level::Error, "Merge of " + ids_debug(operation.segment_ids()) +
                                        " was cancelled (advancing deletes failed): " + r.error().debug());
          return fail(r.error());
        }
      }
    }
    std::optional<SegmentMeta> merged_meta;
    if (merged) merged_meta = merged->meta();
    auto kind = inner.segment_manager.end_merge(operation.segment_ids(), std::move(merged));
    if (!kind) return fail(kind.error());
    // A merge of uncommitted segments changes nothing that meta.json names. For committed ones the
    // file is rewritten with the opstamp and payload of the last commit, because a merge is not a
    // commit of its own.
    if (*kind == RegisterKind::Committed) {
      if (auto r = save_metas(updater, previous->opstamp, previous->payload); !r) return fail(r.error());
    }
    consider_merge_options(updater);
    // The previous meta still holds the metas of the merged inputs; unless it is released first,
    // `list_files` would count their files as living and the collection would keep them.
    previous.reset();
    garbage_collect_files(updater);
    return merged_meta;
  }

  // Task thread.
  static Result<uint64_t> commit(const SegmentUpdater& updater, uint64_t opstamp, std::optional<std::string> payload) {
    InnerSegmentUpdater& inner = *updater.inner_;
    // Works on committed and uncommitted entries alike. An error while advancing deletes returns
    // before the registers are swapped, so the failed commit publishes nothing.
    std::vector<SegmentEntry> entries = inner.segment_manager.segment_entries();
    for (auto& entry : entries) {
      Segment segment = inner.index.segment(entry.meta());
      if (auto r = advance_deletes(segment, entry, opstamp); !r) return fail(r.error());
    }
    inner.segment_manager.commit(std::move(entries));
    // meta.json must be replaced before files are collected, or it could be left naming deleted
    // files. Merges come last so that `load_meta` already gives this commit's opstamp as the
    // target for committed candidates.
    if (auto r = save_metas(updater, opstamp, std::move(payload)); !r) return fail(r.error());
    garbage_collect_files(updater);
    consider_merge_options(updater);
    return opstamp;
  }
};

Result<SegmentUpdater> SegmentUpdater::create(Index index, Stamper stamper, const DeleteCursor& delete_cursor) {
  auto segments = index.searchable_segment_metas();
  if (!segments) return fail(segments.error());
  auto task_pool =
      TaskPool::create(1, [](size_t) { return std::string("segment_updater"); }, "Failed to spawn segment updater thread");
  if (!task_pool) return fail(task_pool.error());
  auto merge_pool = TaskPool::create(
      kNumMergeThreads, [](size_t i) { return "merge_thread_" + std::to_string(i); },
      "Failed to spawn segment merging thread");
  if (!merge_pool) return fail(merge_pool.error());
  auto meta = load_metas(index.directory(), *index.inventory());
  if (!meta) return fail(meta.error());
  auto inner = std::make_shared<InnerSegmentUpdater>(std::move(index), *segments, delete_cursor, std::move(stamper),
                                                     std::make_shared<const IndexMeta>(std::move(*meta)));
  inner->task_pool = std::move(*task_pool);
  inner->merge_pool = std::move(*merge_pool);
  return SegmentUpdater(std::move(inner));
}

std::shared_ptr<const MergePolicy> SegmentUpdater::get_merge_policy() const {
  std::shared_lock lock(inner_->policy_mutex);
  return inner_->merge_policy;
}

// Takes effect the next time candidates are computed; it starts no merge itself and leaves running
// ones alone.
void SegmentUpdater::set_merge_policy(std::shared_ptr<const MergePolicy> policy) const {
  std::unique_lock lock(inner_->policy_mutex);
  inner_->merge_policy = std::move(policy);
}

// The segment is registered without writing meta.json, so it reaches readers only with a later
// commit.
FutureResult<void> SegmentUpdater::schedule_add_segment(SegmentEntry entry) const {
  return UpdaterTasks::schedule<void>(*this, [updater = *this, entry = std::move(entry)]() mutable -> Result<void> {
    updater.inner_->segment_manager.add_segment(std::move(entry));
    UpdaterTasks::consider_merge_options(updater);
    return {};
  });
}

FutureResult<uint64_t> SegmentUpdater::schedule_commit(uint64_t opstamp, std::optional<std::string> payload) const {
  return UpdaterTasks::schedule<uint64_t>(
      *this, [updater = *this, opstamp, payload = std::move(payload)]() mutable -> Result<uint64_t> {
        return UpdaterTasks::commit(updater, opstamp, std::move(payload));
      });
}

// Runs on the caller's thread instead of the queue, so an add that is still queued can register
// its segment afterwards.
void SegmentUpdater::remove_all_segments() const { inner_->segment_manager.remove_all_segments(); }

void SegmentUpdater::kill() const { inner_->killed.store(true, std::memory_order_release); }

bool SegmentUpdater::is_alive() const { return !inner_->killed.load(std::memory_order_acquire); }

void SegmentUpdater::wait_for_idle() const {
  // Once killed, only a task that was already running can start a merge, and a merge only
  // queues its (refused or already queued) publication: tasks, then merges, then the
  // publications they waited for.
  inner_->task_pool->wait_idle();
  inner_->merge_pool->wait_idle();
  inner_->task_pool->wait_idle();
}

std::shared_ptr<const IndexMeta> SegmentUpdater::load_meta() const {
  std::shared_lock lock(inner_->meta_mutex);
  return inner_->active_meta;
}

// Walks the inventory, not the registers, so segments replaced by a merge keep their files as long
// as some meta of them is still held, for example by an older snapshot from `load_meta`.
std::set<std::filesystem::path> SegmentUpdater::list_files() const {
  std::set<std::filesystem::path> files;
  for (const auto& meta : inner_->index.inventory()->all()) {
    auto listed = meta.list_files();
    files.insert(listed.begin(), listed.end());
  }
  // No segment names this file, so without this line garbage collection could delete the commit
  // record itself.
  files.insert(META_FILEPATH);
  return files;
}

}  // namespace sevrik
