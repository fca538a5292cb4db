// Executor: runs a piece of per-segment work (collecting one segment of a search, warming a
// searcher) over a list of arguments and gathers the results in argument order.
//
// An index holds the single-thread form: `map` applies the function to each argument in
// turn on the caller's thread and stops at the first failure.
//
//   auto executor = Executor::single_thread();
//   Result<std::vector<Fruit>> fruits = executor->map(
//       [&](const SegmentReader& reader) -> Result<Fruit> { ... }, readers);
//
// Thread safety: an Executor is immutable and may be shared by any number of threads; the
// mapped function runs on the thread that calls `map`.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/error.h"

namespace sevrik {

class Executor {
 public:
  // The form that runs work on the caller's thread.
  static std::shared_ptr<const Executor> single_thread();

  // Applies `f` (Arg -> Result<R>) to each argument in order. Returns the results in
  // argument order, or the first failure (later arguments are then not visited).
  template <typename Arg, typename F>
  auto map(F&& f, const std::vector<Arg>& args) const
      -> Result<std::vector<typename std::invoke_result_t<F&, const Arg&>::value_type>> {
    using R = typename std::invoke_result_t<F&, const Arg&>::value_type;
    std::vector<R> results;
    results.reserve(args.size());
    for (const Arg& arg : args) {
      auto r = f(arg);
      if (!r) return fail(std::move(r.error()));
      results.push_back(std::move(*r));
    }
    return results;
  }

 private:
  Executor() = default;
};

}  // namespace sevrik
