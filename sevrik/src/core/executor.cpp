#include "core/executor.h"

namespace sevrik {

std::shared_ptr<const Executor> Executor::single_thread() {
  static const std::shared_ptr<const Executor> kSingleThread(new Executor());
  return kSingleThread;
}

Result<std::shared_ptr<const Executor>> Executor::multi_thread(size_t num_threads, const std::string& prefix) {
  // A pool without threads would never run a job, and its map would wait forever.
  if (num_threads == 0) return fail(SevrikError::invalid_argument("An executor pool needs at least one thread."));
  auto pool = TaskPool::create(num_threads, [&](size_t i) { return prefix + std::to_string(i); }, std::nullopt);
  if (!pool) return fail(std::move(pool.error()));
  return std::shared_ptr<const Executor>(new Executor(std::move(*pool)));
}

}  // namespace sevrik
