// Latency percentiles of the query benchmarks: every query of a set run one at a time, each
// run timed on its own, the 50th, 95th and 99th percentiles of those times, and the line
// that prints them.
//
// The percentile p of n sorted times is the one at index floor(p × (n − 1)).
//
// Thread safety: runs on the calling thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <utility>
#include <vector>

namespace sevrik::bench {

struct Percentiles {
  double p50, p95, p99;
};

// The percentile p (0 to 1) of `sorted`, a non-empty list in increasing order.
inline double percentile_of_sorted(const std::vector<double>& sorted, double p) {
  return sorted[static_cast<size_t>(p * static_cast<double>(sorted.size() - 1))];
}

// The 50th, 95th and 99th percentiles of `times`, in any order.
inline Percentiles percentiles(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {percentile_of_sorted(times, 0.50), percentile_of_sorted(times, 0.95), percentile_of_sorted(times, 0.99)};
}

// Runs `run(query)` for every query of `queries` in order, `warmups` rounds untimed and then
// `reps` rounds timed query by query; returns the percentiles of the timed runs in
// microseconds. `run` returns something of its result (a size_t), summed so that nothing is
// optimised away.
template <class Queries, class Run>
Percentiles time_queries(const Queries& queries, int warmups, int reps, Run run) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> micros;
  size_t sink = 0;
  for (int rep = 0; rep < warmups; ++rep) {
    for (const auto& q : queries) sink += run(q);
  }
  for (int rep = 0; rep < reps; ++rep) {
    for (const auto& q : queries) {
      const auto t0 = Clock::now();
      sink += run(q);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  if (sink == 42) std::puts("");
  return percentiles(std::move(micros));
}

// Prints one line of figures: `name` padded to `name_width`, "ranking" or "stored fields",
// the three percentiles, and "target p50 <= T us" when `target_p50` is above 0.
inline void print_percentiles(const char* name, int name_width, bool stored, const Percentiles& p, double target_p50) {
  std::printf("%-*s %-13s p50 %8.1f us  p95 %8.1f us  p99 %8.1f us", name_width, name, stored ? "stored fields" : "ranking",
              p.p50, p.p95, p.p99);
  if (target_p50 > 0) std::printf("   target p50 <= %.0f us", target_p50);
  std::printf("\n");
}

}  // namespace sevrik::bench
