/*
 * Runs the registered warmers on each new searcher and later tells them which generations are
 * still alive. Warming records the generation id under the lock; a detached thread takes the same
 * lock once a second and compares the recorded ids with the inventory. Both paths go through
 * pruned_warmers, which turns weak references into strong ones for the duration of the work.
 */
#include "reader/warming.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <variant>

#include "common/concurrency/thread_name.h"
#include "core/executor.h"

namespace sevrik {

std::vector<std::shared_ptr<Warmer>> WarmingStateInner::pruned_warmers() {
  std::vector<std::shared_ptr<Warmer>> living;
  for (const auto& weak : warmers) {
    if (auto warmer = weak.lock()) living.push_back(std::move(warmer));
  }
  // Writing the living warmers back drops expired references, so they are not tried again on later
  // calls.
  warmers.assign(living.begin(), living.end());
  return living;
}

void WarmingStateInner::gc_maybe() {
  const auto living = searcher_generation_inventory->list();
  std::set<uint64_t> living_ids;
  for (const auto& generation : living) living_ids.insert(generation->generation_id);
  // Both sets are sorted, as std::ranges::includes requires. With warmed {3} and living {3, 4}
  // nothing has died and the tick ends; with warmed {2, 3} generation 2 is gone, so the warmers
  // are called and the warmed set becomes {3, 4}.
  if (std::ranges::includes(living_ids, warmed_generation_ids)) return;
  for (const auto& warmer : pruned_warmers()) warmer->garbage_collect(living);
  warmed_generation_ids = std::move(living_ids);
}

WarmingState::WarmingState(size_t num_warming_threads, std::vector<std::weak_ptr<Warmer>> warmers,
                           std::shared_ptr<SearcherGenerationInventory> searcher_generation_inventory)
    : shared_(std::make_shared<Shared>()) {
  shared_->inner.num_warming_threads = num_warming_threads;
  shared_->inner.warmers = std::move(warmers);
  shared_->inner.searcher_generation_inventory = std::move(searcher_generation_inventory);
}

void WarmingState::gc_loop(const std::weak_ptr<Shared>& weak) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The strong pointer lasts for one tick only, so the sleeping thread does not keep the state
    // alive. The lock is declared after it and so is released before the mutex can be destroyed.
    if (auto shared = weak.lock()) {
      std::lock_guard lock(shared->mutex);
      shared->inner.gc_maybe();
    }
  }
}

Result<void> WarmingState::start_gc_thread_maybe(const std::shared_ptr<Shared>& shared) {
  // The caller's lock makes this check and the later assignment one step, so two warmings cannot
  // both start a thread. If starting fails the id stays unset and the next warming tries again.
  if (shared->inner.gc_thread) return {};
  try {
    std::thread thread([weak = std::weak_ptr<Shared>(shared)] { gc_loop(weak); });
    set_thread_name(thread, "sevrik-warm-gc");
    // The id must be read before detach, after which get_id no longer identifies the thread.
    shared->inner.gc_thread = thread.get_id();
    thread.detach();  // it runs for the life of the process
  } catch (const std::system_error&) {
    return fail(SevrikError::system_error("Failed to spawn warmer GC thread"));
  }
  return {};
}

Result<void> WarmingState::warm_new_searcher_generation(const Searcher& searcher) const {
  std::lock_guard lock(shared_->mutex);
  WarmingStateInner& inner = shared_->inner;
  const std::vector<std::shared_ptr<Warmer>> warmers = inner.pruned_warmers();
  if (warmers.empty()) return {};
  if (auto r = start_gc_thread_maybe(shared_); !r) return r;
  // Recorded before the warmers run, so that if one fails, a later tick notices the discarded
  // generation is gone and lets the warmers drop what they had prepared for it.
  inner.warmed_generation_ids.insert(searcher.generation().generation_id);

  // With 8 threads configured and 3 warmers the pool gets 3. A setting of 0 or 1 keeps the work on
  // the calling thread.
  const size_t num_threads = std::min(inner.num_warming_threads, warmers.size());
  std::shared_ptr<const Executor> executor = Executor::single_thread();
  if (num_threads >= 2) {
    auto pool = Executor::multi_thread(num_threads, "sevrik-warm-");
    if (!pool) return fail(std::move(pool.error()));
    executor = std::move(*pool);
  }
  auto warmed = executor->map(
      [&](const std::shared_ptr<Warmer>& warmer) -> Result<std::monostate> {
        if (auto r = warmer->warm(searcher); !r) return fail(std::move(r.error()));
        return std::monostate{};
      },
      warmers);
  if (!warmed) return fail(std::move(warmed.error()));
  return {};
}

}  // namespace sevrik
