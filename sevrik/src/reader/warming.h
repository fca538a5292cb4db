// Warming: optional warmers that prepare each new searcher of an index reader before the
// reader publishes it, and tell them which searcher generations are gone.
//
// A Warmer is registered on the reader builder as a weak reference: its owner keeps it
// alive, and a warmer its owner has dropped is simply forgotten. Without living warmers
// warming does nothing and starts no thread.
//
// Warming a new searcher S (`WarmingState::warm_new_searcher_generation`):
//   - the warmers still alive are kept, the dropped ones forgotten;
//   - on the first warming with a living warmer, the garbage-collection thread
//     "sevrik-warm-gc" is started (SystemError "Failed to spawn warmer GC thread" when it
//     cannot be);
//   - S's generation id is recorded as warmed;
//   - each warmer's `warm` runs with S: on the calling thread, one warmer after the other,
//     when min(num_warming_threads, living warmers) is below 2; otherwise on a pool of that
//     many threads "sevrik-warm-0", "sevrik-warm-1", … built for this warming and ended
//     after it (SystemError with the pool's failure text when it cannot be built).
//   Returns nothing, or the first warmer failure (the reader then discards S).
//
// The garbage-collection thread wakes once a second for the life of the process. On each
// tick, while the warming state still exists: when a warmed generation is no longer alive
// (no searcher of it remains), every living warmer's `garbage_collect` is called with the
// living generations, and the warmed set becomes the living ids.
//
// Thread safety: the warming state is one lock. Warmers run while it is held, so two
// searchers are never warmed at once and `garbage_collect` never overlaps `warm`; a
// warmer is called from one thread at a time, though not always the same thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "common/error.h"
#include "reader/searcher.h"

namespace sevrik {

class Warmer {
 public:
  virtual ~Warmer() = default;
  // Prepares `searcher`, which is not yet visible to the reader's callers. A failure keeps
  // the reader on its previous searcher and is returned by the reload.
  virtual Result<void> warm(const Searcher& searcher) = 0;
  // `living` are the generations of every searcher still alive; what was prepared for any
  // other generation may be dropped.
  virtual void garbage_collect(const std::vector<std::shared_ptr<const SearcherGeneration>>& living) = 0;
};

struct WarmingStateInner {
  size_t num_warming_threads = 1;
  std::vector<std::weak_ptr<Warmer>> warmers;
  std::optional<std::thread::id> gc_thread;  // the garbage-collection thread, once started
  std::set<uint64_t> warmed_generation_ids;
  std::shared_ptr<SearcherGenerationInventory> searcher_generation_inventory;

  // The warmers still alive; the stored list is cut down to exactly those.
  std::vector<std::shared_ptr<Warmer>> pruned_warmers();
  // One garbage-collection tick (see the file comment).
  void gc_maybe();
};

class WarmingState {
 public:
  WarmingState(size_t num_warming_threads, std::vector<std::weak_ptr<Warmer>> warmers,
               std::shared_ptr<SearcherGenerationInventory> searcher_generation_inventory);

  // Warms `searcher` as the file comment says.
  Result<void> warm_new_searcher_generation(const Searcher& searcher) const;

 private:
  struct Shared {
    std::mutex mutex;
    WarmingStateInner inner;  // guarded by mutex
  };
  // Starts the garbage-collection thread unless it runs already. Called with the lock held.
  static Result<void> start_gc_thread_maybe(const std::shared_ptr<Shared>& shared);
  static void gc_loop(const std::weak_ptr<Shared>& weak);

  std::shared_ptr<Shared> shared_;  // the garbage-collection thread holds it weakly
};

}  // namespace sevrik
