// IndexWriter: the handle that owns the right to change an index.
//
// This is the writer's admission step only: it checks the per-worker memory budget and
// keeps INDEX_WRITER_LOCK for its whole life. Indexing, committing and merging are added by
// the indexing subsystem on top of it.
//
// Thread safety: one thread at a time.
#pragma once

#include <cstdint>

#include "common/error.h"
#include "directory/directory.h"

namespace sevrik {

class Index;

class IndexWriter {
 public:
  // The bounds of the per-worker memory budget, in bytes.
  static constexpr uint64_t kMemoryArenaMinBytes = 15'000'000;
  static constexpr uint64_t kMemoryArenaMaxBytes = 4'293'967'295;

  // Fails with InvalidArgument
  //   "The memory arena in bytes per thread needs to be at least 15000000."  (budget below the minimum)
  //   "The memory arena in bytes per thread cannot exceed 4293967295"        (budget at or above the maximum)
  static Result<IndexWriter> create(const Index& index, size_t num_threads, uint64_t memory_budget_per_thread,
                                    DirectoryLock lock);

  size_t num_threads() const { return num_threads_; }
  uint64_t memory_budget_per_thread() const { return memory_budget_per_thread_; }

 private:
  IndexWriter(size_t num_threads, uint64_t per_thread, DirectoryLock lock)
      : num_threads_(num_threads), memory_budget_per_thread_(per_thread), lock_(std::move(lock)) {}

  size_t num_threads_;
  uint64_t memory_budget_per_thread_;
  DirectoryLock lock_;  // INDEX_WRITER_LOCK, released with the writer
};

}  // namespace sevrik
