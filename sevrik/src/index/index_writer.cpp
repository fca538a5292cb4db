/*
 * Admits a writer only with a memory budget inside the bounds: the constructor is private, and
 * create reaches it after both checks have passed, handing the directory lock over to the new
 * object.
 */
#include "index/index_writer.h"

namespace sevrik {

Result<IndexWriter> IndexWriter::create(const Index&, size_t num_threads, uint64_t memory_budget_per_thread,
                                        DirectoryLock lock) {
  if (memory_budget_per_thread < kMemoryArenaMinBytes) {
    return fail(SevrikError::invalid_argument("The memory arena in bytes per thread needs to be at least " +
                                              std::to_string(kMemoryArenaMinBytes) + "."));
  }
  // This bound is exclusive and the lower one inclusive: 15000000 and 4293967294 are accepted,
  // 4293967295 is refused.
  if (memory_budget_per_thread >= kMemoryArenaMaxBytes) {
    return fail(SevrikError::invalid_argument("The memory arena in bytes per thread cannot exceed " +
                                              std::to_string(kMemoryArenaMaxBytes)));
  }
  return IndexWriter(num_threads, memory_budget_per_thread, std::move(lock));
}

}  // namespace sevrik
