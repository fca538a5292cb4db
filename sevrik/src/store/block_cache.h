// BlockCache: the least-recently-used cache of decompressed blocks of one StoreReader,
// keyed by a block's start offset in the block area, with hit and miss counters.
//
// With a capacity of 0 nothing is cached and every lookup is a miss. Inserting a key that
// is present replaces its block (two threads that missed the same block both insert it).
//
// Thread safety: every function may be called from any thread. One mutex guards the map
// and is held only for a lookup or an insertion; the counters are atomic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "common/shared_bytes.h"

namespace sevrik {

struct CacheStats {
  uint64_t cache_hits = 0;
  uint64_t cache_misses = 0;
  size_t num_entries = 0;
};

class BlockCache {
 public:
  explicit BlockCache(size_t capacity) : capacity_(capacity) {}
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;

  // The cached block of `key`, which becomes the most recently used (a hit), or none (a
  // miss).
  std::optional<SharedBytes> get(size_t key);
  // Caches `block` under `key`, evicting the least recently used block when full.
  void put(size_t key, SharedBytes block);

  size_t capacity() const { return capacity_; }
  CacheStats stats() const;

 private:
  using Entry = std::pair<size_t, SharedBytes>;
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> order_;                                         // guarded by mutex_; most recent first
  std::unordered_map<size_t, std::list<Entry>::iterator> entries_;  // guarded by mutex_
  std::atomic<uint64_t> hits_{0};
  std::atomic<uint64_t> misses_{0};
};

}  // namespace sevrik
