/*
 * Grows the slot table; the entries themselves stay where they are in the arena.
 */
#include "stacker/arena_hashmap.h"

#include <algorithm>

namespace sevrik {

void SharedArenaHashMap::resize() {
  std::vector<KeyValue> old = std::exchange(table_, std::vector<KeyValue>(std::max<size_t>(8, 2 * table_.size())));
  mask_ = static_cast<uint32_t>(table_.size() - 1);
  for (const KeyValue& kv : old) {
    if (kv.is_empty()) continue;
    uint32_t i = kv.hash;
    do {
      // Keys in the old table are distinct, so the first empty slot will do.
      i = (i + 1) & mask_;
    } while (!table_[i].is_empty());
    table_[i] = kv;
  }
}

}  // namespace sevrik
