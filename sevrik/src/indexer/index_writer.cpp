/*
 * Passes documents through a channel to worker threads, which build segments from them and hand
 * these to the segment updater. Preparing a commit swaps in a new channel: the old workers drain
 * the old one and end, replacements start on the new one, and the resulting opstamp goes to the
 * updater with the commit. Workers and writer share a status; a failing worker kills it, after
 * which adding documents fails. Rollback stops everything and builds a fresh writer from the
 * stored metas under the same directory lock.
 */
#include "indexer/index_writer.h"

#include <algorithm>
#include <exception>
#include <shared_mutex>
#include <system_error>

#include "common/concurrency/thread_name.h"
#include "common/log.h"
#include "index/segment.h"
#include "indexer/delete_application.h"
#include "indexer/segment_writer.h"

namespace sevrik {

namespace {
constexpr std::string_view kTarget = "sevrik::indexer::index_writer";
constexpr std::string_view kCommitTarget = "sevrik::indexer::prepared_commit";
const std::string kWorkerStartAfterKill =
    "The index writer was killed. It can happen if an indexing worker encountered an Io error for instance.";
const std::string kWorkerLost = "An indexing worker ended without reporting how.";

void info(std::string_view target, const std::string& message) {
  if (log::enabled(log::Level::Info, target)) log::write(log::Level::Info, target, message);
}

SevrikError error_in_index_worker_thread(std::string_view context) {
  return SevrikError::error_in_thread(std::string(context) +
                                      ". A worker thread encountered an error (io::Error most likely) or panicked.");
}

// The batches of one channel, empty ones skipped, with one batch of look-ahead.
class BatchStream {
 public:
  explicit BatchStream(AddBatchChannel::Receiver receiver) : receiver_(std::move(receiver)) {}
  // The next non-empty batch without taking it; none once the channel is closed and drained.
  const AddBatch* peek() {
    // The returned pointer refers into peeked_, so it holds only until next() takes that batch.
    if (!peeked_) peeked_ = pull();
    return peeked_ ? &*peeked_ : nullptr;
  }
  std::optional<AddBatch> next() {
    if (peeked_) return std::exchange(peeked_, std::nullopt);
    return pull();
  }

 private:
  std::optional<AddBatch> pull() {
    // Leaving out empty batches here is what lets worker_loop call front() on a peeked batch
    // without a check.
    while (auto batch = receiver_.recv()) {
      if (!batch->empty()) return batch;
    }
    return std::nullopt;
  }
  AddBatchChannel::Receiver receiver_;
  std::optional<AddBatch> peeked_;
};

// Builds one segment from the stream and hands it to the updater. A document the segment
// writer refused without taking any of it is recorded in `refused` and left out.
Result<void> index_documents(uint64_t budget, Segment segment, BatchStream& stream, const SegmentUpdater& updater,
                             DeleteCursor cursor, RefusedDocuments& refused) {
  auto writer = SegmentWriter::for_segment(budget, segment);
  if (!writer) return fail(writer.error());
  while (auto batch = stream.next()) {
    for (const AddOperation& op : *batch) {
      if (auto r = writer->add_document(op); !r) {
        // A broken writer can't go on with its segment, so the error ends the whole worker; any
        // other refusal costs just the one document.
        if (writer->broken()) return r;
        if (log::enabled(log::Level::Error, kTarget)) {
          log::write(log::Level::Error, kTarget,
                     "Document with opstamp " + std::to_string(op.opstamp) + " was refused: " + r.error().to_string());
        }
        // The error is moved into the record, so this has to come after the log line that reads
        // it.
        refused.add(RefusedDocument{op.opstamp, std::move(r.error())});
      }
    }
    // Tested once per batch, not per document, so a large batch can carry the segment past the
    // threshold. If the margin were 1,000,000 bytes, a budget of 15,000,000 would flush at
    // 14,000,000. The subtraction is unsigned and needs a budget no smaller than kMarginBytes.
    if (writer->mem_usage() >= budget - IndexWriter::kMarginBytes) {
      info(kTarget, "Buffer limit reached, flushing segment with maxdoc=" + std::to_string(writer->max_doc()) + ".");
      break;
    }
  }
  if (!updater.is_alive()) return {};  // rolled back or dropped: the documents are discarded
  // Read before finalize, which consumes the writer.
  const uint32_t max_doc = writer->max_doc();
  if (max_doc == 0) return {};  // every document was refused: no segment
  auto opstamps = std::move(*writer).finalize();
  if (!opstamps) return fail(opstamps.error());
  auto sized = segment.with_max_doc(max_doc);
  if (!sized) return fail(sized.error());
  // Deletes are applied through this function's own cursor, received by value. It then travels
  // with the segment entry, while the worker keeps its cursor for the next segment.
  auto alive = apply_deletes(*sized, cursor, *opstamps);
  if (!alive) return fail(alive.error());
  SegmentMeta meta = sized->meta();
  meta.untrack_temp_docstore();
  // Waiting here means a worker ends only after the updater has answered for its last segment.
  // prepare_commit relies on this: once it has joined a worker, no segment of that worker is still
  // on its way.
  return updater.schedule_add_segment(SegmentEntry(std::move(meta), std::move(cursor), std::move(*alive))).wait();
}

Result<void> worker_loop(const Index& index, uint64_t budget, AddBatchChannel::Receiver receiver,
                         const SegmentUpdater& updater, DeleteCursor& cursor, RefusedDocuments& refused) {
  BatchStream stream(std::move(receiver));
  for (;;) {
    // Peeking leaves the batch in the stream, so index_documents receives it as the first batch of
    // the new segment. The loop ends without error only when the channel is closed and drained;
    // until then a worker whose updater is dead keeps taking batches and discarding them.
    const AddBatch* first = stream.peek();
    if (!first) return {};
    cursor.skip_to(first->front().opstamp);
    // A segment is made only with a batch in hand, so no segment is ever empty.
    if (auto r = index_documents(budget, index.new_segment(), stream, updater, cursor, refused); !r) return r;
  }
}
}  // namespace

// --- status --------------------------------------------------------------------------

struct IndexWriterStatus::Inner {
  // Kept outside the mutex so that add_document can test it without locking. Relaxed order is
  // enough because the flag publishes no other data; a document sent while kill() runs may still
  // get through.
  std::atomic<bool> alive{true};
  mutable std::shared_mutex mutex;
  std::optional<AddBatchChannel::Receiver> receiver;  // guarded by mutex; dropped on kill
};

IndexWriterStatus::IndexWriterStatus(AddBatchChannel::Receiver receiver) : inner_(std::make_shared<Inner>()) {
  inner_->receiver.emplace(std::move(receiver));
}

bool IndexWriterStatus::is_alive() const { return inner_->alive.load(std::memory_order_relaxed); }

std::optional<AddBatchChannel::Receiver> IndexWriterStatus::operation_receiver() const {
  std::shared_lock lock(inner_->mutex);
  // Hands out a copy, which keeps its hold on the channel even if the status is killed later.
  // After a kill the result is empty, and add_indexing_worker takes that as its signal to refuse.
  return inner_->receiver;
}

void IndexWriterStatus::kill() const {
  inner_->alive.store(false, std::memory_order_relaxed);
  // Declared before the lock so that it is destroyed after it: the receiver, and whatever goes
  // with it, is released with the mutex already free.
  std::optional<AddBatchChannel::Receiver> dropped;
  std::unique_lock lock(inner_->mutex);
  dropped.swap(inner_->receiver);
}

// --- writer --------------------------------------------------------------------------

IndexWriter::IndexWriter(Index index, size_t num_threads, uint64_t per_thread, DirectoryLock lock)
    : index_(std::move(index)), num_threads_(num_threads), memory_budget_per_thread_(per_thread), lock_(std::move(lock)) {}

Result<IndexWriter> IndexWriter::create(const Index& index, size_t num_threads, uint64_t memory_budget_per_thread,
                                        DirectoryLock lock) {
  if (memory_budget_per_thread < kMemoryArenaMinBytes) {
    return fail(SevrikError::invalid_argument("The memory arena in bytes per thread needs to be at least " +
                                              std::to_string(kMemoryArenaMinBytes) + "."));
  }
  if (memory_budget_per_thread >= kMemoryArenaMaxBytes) {
    return fail(SevrikError::invalid_argument("The memory arena in bytes per thread cannot exceed " +
                                              std::to_string(kMemoryArenaMaxBytes)));
  }
  // From here on every failure drops `writer`, which releases the lock.
  IndexWriter writer(index, num_threads, memory_budget_per_thread, std::move(lock));
  auto [sender, receiver] = AddBatchChannel::create(kChannelCapacity);
  auto metas = index.load_metas();
  if (!metas) return fail(metas.error());
  // Both the committed opstamp and the stamper start from the stored metas, so new operations are
  // numbered on from the state the index was opened in.
  writer.committed_opstamp_ = metas->opstamp;
  writer.stamper_.emplace(metas->opstamp);
  auto updater = SegmentUpdater::create(index, *writer.stamper_, writer.delete_queue_.cursor());
  if (!updater) return fail(updater.error());
  writer.segment_updater_ = std::move(*updater);
  writer.status_.emplace(std::move(receiver));
  writer.sender_ = std::move(sender);
  // Workers come last because each one copies the updater and takes its receiver from the status;
  // both must be in place by now.
  for (size_t i = 0; i < num_threads; ++i) {
    if (auto r = writer.add_indexing_worker(); !r) return fail(r.error());
  }
  return writer;
}

// A moved-from std::optional stays engaged, so each one is exchanged for nullopt. Otherwise the
// destructor of `other` would find an updater in shut_down and kill the one this writer has just
// taken over. Emptying the worker lists likewise leaves it no thread to join.
IndexWriter::IndexWriter(IndexWriter&& other) noexcept
    : index_(std::move(other.index_)),
      num_threads_(other.num_threads_),
      memory_budget_per_thread_(other.memory_budget_per_thread_),
      lock_(std::exchange(other.lock_, std::nullopt)),
      status_(std::exchange(other.status_, std::nullopt)),
      sender_(std::exchange(other.sender_, std::nullopt)),
      segment_updater_(std::exchange(other.segment_updater_, std::nullopt)),
      workers_(std::exchange(other.workers_, {})),
      retired_workers_(std::exchange(other.retired_workers_, {})),
      delete_queue_(other.delete_queue_),
      committed_opstamp_(other.committed_opstamp_),
      stamper_(std::exchange(other.stamper_, std::nullopt)),
      worker_counter_(other.worker_counter_),
      refused_(other.refused_) {}

IndexWriter& IndexWriter::operator=(IndexWriter&& other) noexcept {
  if (this == &other) return *this;
  // The writer being replaced must have stopped, and given up its lock, before its members are
  // overwritten: assigning over a joinable std::thread or destroying one terminates the process.
  // The self-assignment test above keeps a writer from shutting itself down here.
  shut_down();
  lock_.reset();
  index_ = std::move(other.index_);
  num_threads_ = other.num_threads_;
  memory_budget_per_thread_ = other.memory_budget_per_thread_;
  lock_ = std::exchange(other.lock_, std::nullopt);
  status_ = std::exchange(other.status_, std::nullopt);
  sender_ = std::exchange(other.sender_, std::nullopt);
  segment_updater_ = std::exchange(other.segment_updater_, std::nullopt);
  workers_ = std::exchange(other.workers_, {});
  retired_workers_ = std::exchange(other.retired_workers_, {});
  delete_queue_ = other.delete_queue_;
  committed_opstamp_ = other.committed_opstamp_;
  stamper_ = std::exchange(other.stamper_, std::nullopt);
  worker_counter_ = other.worker_counter_;
  refused_ = other.refused_;
  return *this;
}

IndexWriter::~IndexWriter() {
  shut_down();
  lock_.reset();  // released only once nothing of this writer runs any more
}

// The order matters. Killing the updater first makes workers discard the segment they are
// building, closing the channel ends their wait for batches, and only after the joins can the
// updater become idle for good, since no worker is left to schedule anything. A second call finds
// empty lists and does no harm, which rollback depends on.
void IndexWriter::shut_down() {
  if (segment_updater_) segment_updater_->kill();
  sender_ = AddBatchChannel::create(1).first;  // dropping the old sender closes the channel
  for (auto* list : {&workers_, &retired_workers_}) {
    for (Worker& worker : *list) {
      if (worker.thread.joinable()) worker.thread.join();
    }
    list->clear();
  }
  if (segment_updater_) segment_updater_->wait_for_idle();
}

Result<void> IndexWriter::add_indexing_worker() {
  auto receiver = status_->operation_receiver();
  if (!receiver) return fail(SevrikError::error_in_thread(kWorkerStartAfterKill));
  auto [done, result] = FutureResult<void>::create(kWorkerLost);
  const std::string name = "thrd-sevrik-index" + std::to_string(worker_counter_);
  std::thread thread;
  try {
    // Everything is captured by value, with nothing pointing back to the writer, so the writer can
    // be moved while its workers run.
    thread = std::thread([index = index_, budget = memory_budget_per_thread_, receiver = std::move(*receiver),
                          updater = *segment_updater_, cursor = delete_queue_.cursor(),
                          bomb = IndexWriterBomb(*status_), done = std::move(done), refused = refused_]() mutable {
      Result<void> end;
      // An exception leaving a thread's function would terminate the process, so it is turned into
      // an error that prepare_commit can return.
      try {
        end = worker_loop(index, budget, std::move(receiver), updater, cursor, *refused);
      } catch (const std::exception& e) {
        end = fail(SevrikError::error_in_thread(std::string("An indexing worker failed: ") + e.what()));
      } catch (...) {
        end = fail(SevrikError::error_in_thread("An indexing worker failed."));
      }
      if (end) {
        bomb.defuse();
      } else {
        IndexWriterBomb exploding(std::move(bomb));  // kills the status before the result is seen
      }
      done.send(std::move(end));
    });
  } catch (const std::system_error& e) {
    return fail(IoError(IoErrorKind::Other, std::string("Failed to spawn an indexing worker: ") + e.what()));
  }
  set_thread_name(thread, name);
  // Counted only after a successful start and never reset here, so replacements get new names:
  // with 4 threads, the workers started by a commit take the next 4 numbers.
  ++worker_counter_;
  workers_.push_back(Worker{std::move(thread), std::move(result)});
  return {};
}

Result<uint64_t> IndexWriter::add_document(SevrikDocument document) const {
  const uint64_t opstamp = stamper_->stamp();
  AddBatch batch;
  batch.push_back(AddOperation{opstamp, std::move(document)});
  // Success means the document is queued, not indexed; the segment writer may still refuse it
  // later, which shows up in the refused documents. A failed call has already used up its opstamp.
  if (status_->is_alive() && sender_->send(std::move(batch))) return opstamp;
  return fail(error_in_index_worker_thread("An index writer was killed."));
}

uint64_t IndexWriter::remove_all_documents() {
  segment_updater_->remove_all_segments();
  return stamper_->revert(committed_opstamp_);
}

Result<PreparedCommit> IndexWriter::prepare_commit() {
  info(kTarget, "Preparing commit");
  auto [sender, receiver] = AddBatchChannel::create(kChannelCapacity);
  // Replacing the sender closes the old channel, which lets the old workers finish what is queued
  // and end; without it the joins below would wait forever. The status must be renewed before the
  // loop too, because replacement workers get their receiver from it.
  sender_ = std::move(sender);
  status_.emplace(std::move(receiver));
  std::vector<Worker> old = std::exchange(workers_, {});
  for (size_t i = 0; i < old.size(); ++i) {
    old[i].thread.join();
    Result<void> end = old[i].result.wait();
    if (end) end = add_indexing_worker();
    // The failed worker could only kill the old status, so the new one has to be killed here as
    // well. A replacement that can't be started takes the same path.
    if (!end) {
      // The workers not yet joined may still be running, and destroying their threads would
      // terminate the process, so they are parked for shut_down to join. If the second of 4 fails,
      // the first has already been replaced and the third and fourth are parked.
      for (size_t j = i + 1; j < old.size(); ++j) retired_workers_.push_back(std::move(old[j]));
      // After a worker's failure the writer takes no more documents until it is rolled
      // back or dropped.
      status_->kill();
      return fail(end.error());
    }
  }
  // Stamped after all joins, so the commit's opstamp is taken later than that of every document in
  // the segments it covers.
  const uint64_t opstamp = stamper_->stamp();
  info(kTarget, "Prepared commit " + std::to_string(opstamp));
  return PreparedCommit(*this, opstamp);
}

Result<uint64_t> IndexWriter::commit() {
  auto prepared = prepare_commit();
  if (!prepared) return fail(prepared.error());
  return std::move(*prepared).commit();
}

Result<uint64_t> IndexWriter::rollback() {
  info(kTarget, "Rolling back to opstamp " + std::to_string(committed_opstamp_));
  segment_updater_->kill();
  // Fetched while the status still has it. It is empty if the status was killed; the queue is then
  // left to the workers.
  auto receiver = status_->operation_receiver();
  if (!lock_) return fail(SevrikError::internal_error("The IndexWriter does not have any lock. This is a bug, please report."));
  // Everything of this writer stops before the lock is handed on: the queued documents
  // are drained, the workers joined, and the updater's tasks and merges waited for.
  sender_ = AddBatchChannel::create(1).first;
  if (receiver) {
    // Ends only because the sender was replaced just above; with the channel open, recv would wait
    // for more documents. Emptying the queue here spares the workers from indexing it.
    while (receiver->recv()) {
    }
    receiver.reset();
  }
  shut_down();
  // The lock passes straight to the new writer without being released, so no other writer can get
  // in between. If create fails, the lock is released there and this writer is left without one,
  // so another rollback returns the error above.
  DirectoryLock lock = std::move(*lock_);
  lock_.reset();
  auto fresh = IndexWriter::create(index_, num_threads_, memory_budget_per_thread_, std::move(lock));
  if (!fresh) return fail(fresh.error());
  *this = std::move(*fresh);
  // By now this is the new writer's value, read from the metas in create.
  return committed_opstamp_;
}

FutureResult<uint64_t> PreparedCommit::commit_future() && {
  info(kCommitTarget, "committing " + std::to_string(opstamp_));
  // Goes through a pointer to the writer that prepared the commit, so that writer must still exist
  // and must not have been moved since.
  return writer_->segment_updater_->schedule_commit(opstamp_, std::move(payload_));
}

Result<uint64_t> PreparedCommit::commit() && { return std::move(*this).commit_future().wait(); }

// --- the index's door to its writer ----------------------------------------------------

Result<IndexWriter> Index::writer(uint64_t memory_budget) const {
  // hardware_concurrency may return 0 when the count is unknown; the budget is then split as for
  // one processor.
  const size_t processors = std::max(1u, std::thread::hardware_concurrency());
  return writer_with_budget(split_writer_budget(memory_budget, processors));
}

Result<IndexWriter> Index::writer_with_budget(WriterBudget budget) const {
  auto lock = directory_.acquire_lock(INDEX_WRITER_LOCK);
  if (!lock) return fail(SevrikError::lock_failure(lock.error(), kIndexWriterLockHeld));
  // Only a writer's atomic writes leave temporary files behind when the process dies, so
  // the writer, holding the writer lock, is the one to clear them; readers never list the
  // folder.
  directory_.remove_stale_temp_files();
  return IndexWriter::create(*this, budget.num_threads, budget.memory_budget_per_thread, std::move(*lock));
}

}  // namespace sevrik
