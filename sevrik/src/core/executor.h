// Executor: runs a piece of per-segment work (collecting one segment of a search, warming a
// searcher) over a list of arguments and gathers the results in argument order.
//
// Two forms:
//   single thread  `map` applies the function to each argument in turn on the caller's
//                  thread and stops at the first failure. An Index holds this form.
//   pool           `multi_thread(n, prefix)`: n threads named prefix + index ("sevrik-warm-0",
//                  "sevrik-warm-1", …). `map` runs one job per argument on the pool, waits
//                  for all of them and returns the results in argument order, whatever the
//                  order they finished in; when several fail, the failure of the earliest
//                  argument. A job that ends without a result (it threw) makes the whole
//                  map InternalError "One of the mapped execution failed.".
//
//   auto executor = Executor::single_thread();
//   Result<std::vector<Fruit>> fruits = executor->map(
//       [&](const SegmentReader& reader) -> Result<Fruit> { ... }, readers);
//
// Thread safety: an Executor may be shared by any number of threads, and several maps may
// run on one pool at once. `map` must not be called from a job of the same pool (it would
// wait for itself).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/concurrency/task_pool.h"
#include "common/error.h"

namespace sevrik {

class Executor {
 public:
  // The form that runs work on the caller's thread.
  static std::shared_ptr<const Executor> single_thread();
  // A pool of `num_threads` threads named `prefix` followed by their index. Fails with
  // SystemError whose text is the failure's own display text when a thread cannot be
  // started ("Resource temporarily unavailable (os error 11)"), and with InvalidArgument
  // "An executor pool needs at least one thread." for 0 threads.
  static Result<std::shared_ptr<const Executor>> multi_thread(size_t num_threads, const std::string& prefix);

  bool is_single_thread() const { return pool_ == nullptr; }

  // Applies `f` (Arg -> Result<R>) to each argument. Returns the results in argument order,
  // or a failure as the header says.
  template <typename Arg, typename F>
  auto map(F&& f, const std::vector<Arg>& args) const
      -> Result<std::vector<typename std::invoke_result_t<F&, const Arg&>::value_type>> {
    using R = typename std::invoke_result_t<F&, const Arg&>::value_type;
    if (pool_ == nullptr) {
      std::vector<R> results;
      results.reserve(args.size());
      for (const Arg& arg : args) {
        auto r = f(arg);
        if (!r) return fail(std::move(r.error()));
        results.push_back(std::move(*r));
      }
      return results;
    }
    return map_on_pool<R>(f, args);
  }

 private:
  Executor() = default;
  explicit Executor(std::unique_ptr<TaskPool> pool) : pool_(std::move(pool)) {}

  // The pool form of `map`: every job writes its own slot; the caller waits until all jobs
  // have finished (a job that throws still counts as finished, with an empty slot).
  template <typename R, typename F, typename Arg>
  Result<std::vector<R>> map_on_pool(F& f, const std::vector<Arg>& args) const {
    struct Shared {
      std::mutex mutex;
      std::condition_variable done;
      size_t pending;  // guarded by mutex
    };
    Shared shared;
    shared.pending = args.size();
    std::vector<std::optional<Result<R>>> slots(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      pool_->spawn([&, i] {
        struct Finish {
          Shared& s;
          ~Finish() {
            std::lock_guard lock(s.mutex);
            if (--s.pending == 0) s.done.notify_all();
          }
        } finish{shared};
        try {
          slots[i].emplace(f(args[i]));
        } catch (...) {
          // Leaves the slot empty: the map reports that a job gave no result.
        }
      });
    }
    {
      std::unique_lock lock(shared.mutex);
      shared.done.wait(lock, [&] { return shared.pending == 0; });
    }
    std::vector<R> results;
    results.reserve(args.size());
    bool missing = false;
    for (auto& slot : slots) {
      if (!slot) {
        missing = true;
        continue;
      }
      if (!*slot) return fail(std::move(slot->error()));
      if (!missing) results.push_back(std::move(**slot));
    }
    if (missing) return fail(SevrikError::internal_error("One of the mapped execution failed."));
    return results;
  }

  std::unique_ptr<TaskPool> pool_;  // none for the single-thread form
};

}  // namespace sevrik
