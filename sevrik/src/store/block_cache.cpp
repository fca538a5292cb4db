/*
 * Keeps blocks in a list ordered by recency, with a map from key to list node, so lookup,
 * promotion and eviction need no scan. Both structures change together under the mutex.
 */
#include "store/block_cache.h"

namespace sevrik {

std::optional<SharedBytes> BlockCache::get(size_t key) {
  if (capacity_ > 0) {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(key); it != entries_.end()) {
      // Splicing relinks the node without moving it, so the iterator held in the map stays valid.
      order_.splice(order_.begin(), order_, it->second);
      hits_.fetch_add(1, std::memory_order_relaxed);
      return it->second->second;
    }
  }
  misses_.fetch_add(1, std::memory_order_relaxed);
  return std::nullopt;
}

void BlockCache::put(size_t key, SharedBytes block) {
  if (capacity_ == 0) return;
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(key); it != entries_.end()) {
    it->second->second = std::move(block);
    order_.splice(order_.begin(), order_, it->second);
    return;
  }
  if (entries_.size() >= capacity_) {
    // The map entry goes first, because its key is read from the list node that is then removed.
    entries_.erase(order_.back().first);
    order_.pop_back();
  }
  order_.emplace_front(key, std::move(block));
  entries_.emplace(key, order_.begin());
}

CacheStats BlockCache::stats() const {
  CacheStats s;
  s.cache_hits = hits_.load(std::memory_order_relaxed);
  s.cache_misses = misses_.load(std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  s.num_entries = entries_.size();
  return s;
}

}  // namespace sevrik
