// IndexWriter: the only way documents enter an index.
//
// A writer holds the index's writer lock (INDEX_WRITER_LOCK) for its whole life. It stamps
// every added document with an opstamp and sends it, in a batch of one, over a bounded
// channel (10,000 batches) to its indexing workers ("thrd-sevrik-index0", "…1", …; the
// number keeps counting across commits). Each worker builds a segment with a SegmentWriter
// until its memory budget (less 1,000,000 bytes) is reached or the channel closes, writes
// it and hands it to the SegmentUpdater (indexer/segment_updater.h), which publishes it in
// meta.json at the next commit.
//
//   auto writer = index.writer(52'428'800);      // 3 workers of 17,476,266 bytes here
//   writer->remove_all_documents();
//   writer->add_document(std::move(doc));        // → opstamp
//   auto prepared = writer->prepare_commit();    // closes the channel, joins the workers
//   prepared->commit();                          // → the commit's opstamp
//
// Commit: `prepare_commit` swaps in a fresh channel (closing the old one), joins every
// worker — each finishes its segment — and starts new ones; it stamps the commit opstamp.
// `PreparedCommit::commit` has the updater apply deletes, write meta.json and collect
// garbage. `rollback` throws away everything since the last commit by replacing the whole
// writer (the lock is handed on). Dropping a writer loses uncommitted documents.
//
// A document its segment writer refuses before taking anything of it (a value of the wrong
// kind, a field outside the schema, a fast text or bytes value over 65,535 bytes) is left
// out, and the worker goes on with the rest of its batch and segment: the refusal is logged
// at error level (target "sevrik::indexer::index_writer", "Document with opstamp {opstamp}
// was refused: {error}") and kept for `refused_documents`.
//
// A worker that fails (an I/O error, a full arena, a fault in the thread) ends and kills
// the writer's status: later `add_document` calls fail with ErrorInThread "An index writer
// was killed. A worker thread encountered an error (io::Error most likely) or panicked."
// and `prepare_commit` returns the worker's error (and the writer keeps refusing
// documents). The process keeps running; the caller rolls back or drops the writer.
//
// Rollback and drop stop the segment updater and wait for its tasks and merges before the
// writer lock goes, so nothing of this writer writes into an index another writer owns.
//
// Thread safety: `add_document` may be called from several threads at once (it needs only
// shared access); every other operation needs the writer to itself.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/concurrency/bounded_channel.h"
#include "common/concurrency/future_result.h"
#include "common/error.h"
#include "directory/directory.h"
#include "index/index.h"
#include "indexer/delete_queue.h"
#include "indexer/operation.h"
#include "indexer/segment_updater.h"
#include "indexer/stamper.h"

namespace sevrik {

// Documents travel to the workers in batches; `add_document` sends batches of one.
using AddBatch = std::vector<AddOperation>;
using AddBatchChannel = BoundedChannel<AddBatch>;

// Whether a writer's workers are still fine, and the receiving end they read from. Copies
// share one record. Killing is final: it clears the alive flag and drops the stored
// receiving end.
class IndexWriterStatus {
 public:
  explicit IndexWriterStatus(AddBatchChannel::Receiver receiver);
  bool is_alive() const;
  // A copy of the receiving end, or none once killed.
  std::optional<AddBatchChannel::Receiver> operation_receiver() const;
  void kill() const;

 private:
  friend class IndexWriterBomb;
  struct Inner;
  std::shared_ptr<Inner> inner_;
};

// Kills its status when dropped, unless defused first. Every worker owns one, so a worker
// that ends any other way than by the orderly end of its input kills the status.
class IndexWriterBomb {
 public:
  explicit IndexWriterBomb(const IndexWriterStatus& status) : status_(status) {}
  IndexWriterBomb(IndexWriterBomb&& other) noexcept : status_(std::exchange(other.status_, std::nullopt)) {}
  IndexWriterBomb& operator=(IndexWriterBomb&&) = delete;
  ~IndexWriterBomb() {
    if (status_) status_->kill();
  }
  void defuse() { status_.reset(); }

 private:
  std::optional<IndexWriterStatus> status_;
};

// A document a worker left out, and why.
struct RefusedDocument {
  uint64_t opstamp = 0;
  SevrikError error;
};

// The refusals of a writer's workers, shared with them.
class RefusedDocuments {
 public:
  void add(RefusedDocument refusal) {
    std::lock_guard lock(mutex_);
    refusals_.push_back(std::move(refusal));
  }
  std::vector<RefusedDocument> list() const {
    std::lock_guard lock(mutex_);
    return refusals_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RefusedDocument> refusals_;  // guarded by mutex_, in the order they were met
};

class PreparedCommit;

class IndexWriter {
 public:
  static constexpr uint64_t kMemoryArenaMinBytes = kWriterArenaMinBytes;
  static constexpr uint64_t kMemoryArenaMaxBytes = kWriterArenaMaxBytes;
  static constexpr size_t kChannelCapacity = 10'000;
  // A segment is flushed once its writer holds budget − this many bytes.
  static constexpr uint64_t kMarginBytes = 1'000'000;

  // Starts a writer over `index` with `num_threads` workers of `memory_budget_per_thread`
  // bytes each, holding `lock`. Fails (releasing the lock) with InvalidArgument
  //   "The memory arena in bytes per thread needs to be at least 15000000."  (below the minimum)
  //   "The memory arena in bytes per thread cannot exceed 4293967295"        (at or above the maximum)
  // or with the error of reading meta.json or of starting a thread.
  static Result<IndexWriter> create(const Index& index, size_t num_threads, uint64_t memory_budget_per_thread,
                                    DirectoryLock lock);

  IndexWriter(IndexWriter&&) noexcept;
  IndexWriter& operator=(IndexWriter&&) noexcept;
  // Stops the updater, closes the channel, joins the workers, waits for the updater's
  // tasks and merges, then releases the lock. Documents not committed are lost.
  ~IndexWriter();

  // Stamps and queues `document`, waiting while the channel is full. The opstamp, or
  // ErrorInThread "An index writer was killed. A worker thread encountered an error
  // (io::Error most likely) or panicked." (the document is dropped).
  Result<uint64_t> add_document(SevrikDocument document) const;
  // Drops every committed and uncommitted segment at the next commit and sets the opstamp
  // counter back to the last commit's; returns that opstamp. Documents still on their way
  // to a segment are kept.
  uint64_t remove_all_documents();
  // First phase of a commit; see the file comment. The worker's error when one failed.
  Result<PreparedCommit> prepare_commit();
  // prepare_commit followed by PreparedCommit::commit.
  Result<uint64_t> commit();
  // Returns to the last commit: replaces this writer by a fresh one on the same lock. The
  // last commit's opstamp, or the error of creating the fresh writer (the lock is then
  // released); without a lock, InternalError "The IndexWriter does not have any lock. This
  // is a bug, please report.".
  Result<uint64_t> rollback();

  const Index& index() const { return index_; }
  size_t num_threads() const { return num_threads_; }
  uint64_t memory_budget_per_thread() const { return memory_budget_per_thread_; }
  // The opstamp of the index's last commit when this writer was created.
  uint64_t committed_opstamp() const { return committed_opstamp_; }
  const SegmentUpdater& segment_updater() const { return *segment_updater_; }
  // How many workers were started so far (the next worker's number).
  uint64_t workers_started() const { return worker_counter_; }
  // The documents the workers refused so far (see the file comment), in the order each
  // worker met them. Every document added before a `prepare_commit` that returned is
  // accounted for; `rollback` starts the list afresh.
  std::vector<RefusedDocument> refused_documents() const { return refused_->list(); }

 private:
  friend class PreparedCommit;
  struct Worker {
    std::thread thread;
    FutureResult<void> result;  // the worker's end: success or its error
  };

  IndexWriter(Index index, size_t num_threads, uint64_t per_thread, DirectoryLock lock);
  Result<void> add_indexing_worker();
  // Kills the updater, closes the channel, joins every worker and waits for the updater.
  void shut_down();

  Index index_;
  size_t num_threads_ = 0;
  uint64_t memory_budget_per_thread_ = 0;
  std::optional<DirectoryLock> lock_;  // INDEX_WRITER_LOCK; moved on by rollback
  std::optional<IndexWriterStatus> status_;
  // Sending is safe from several threads at once; `add_document` is const for that.
  mutable std::optional<AddBatchChannel::Sender> sender_;
  std::optional<SegmentUpdater> segment_updater_;
  std::vector<Worker> workers_;
  std::vector<Worker> retired_workers_;  // left unjoined by a failed prepare_commit; joined on drop
  DeleteQueue delete_queue_;
  uint64_t committed_opstamp_ = 0;
  std::optional<Stamper> stamper_;
  uint64_t worker_counter_ = 0;
  std::shared_ptr<RefusedDocuments> refused_ = std::make_shared<RefusedDocuments>();
};

// The second phase of a commit, holding the writer until it is used.
class PreparedCommit {
 public:
  uint64_t opstamp() const { return opstamp_; }
  void set_payload(std::string payload) { payload_ = std::move(payload); }
  // Hands the commit to the segment updater.
  FutureResult<uint64_t> commit_future() &&;
  // commit_future and wait: the commit's opstamp, or the updater's error.
  Result<uint64_t> commit() &&;

 private:
  friend class IndexWriter;
  PreparedCommit(IndexWriter& writer, uint64_t opstamp) : writer_(&writer), opstamp_(opstamp) {}
  IndexWriter* writer_;
  std::optional<std::string> payload_;
  uint64_t opstamp_;
};

}  // namespace sevrik
