// What this process has used so far, for the benchmarks' CPU and memory figures: CPU time
// (user and system, all threads) and the peak resident set size.
//
// Thread safety: plain functions reading the process's own counters.
#pragma once

#include <sys/resource.h>

#include <cstdint>

namespace sevrik::bench {

inline double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

inline uint64_t peak_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace sevrik::bench
