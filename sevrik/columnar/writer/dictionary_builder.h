// DictionaryBuilder: the distinct values of one Str or Bytes column of the columnar
// writer. While recording, every new value gets the next term id (0, 1, 2, ... in order
// of first appearance); when the column is written the values are sorted and stored as a
// keys-only sorted-string table (sstable/, VoidSSTable), and each term id is translated to
// its ordinal, the value's rank in byte order.
//
// Example: b, a, b recorded -> term ids b = 0, a = 1; the dictionary holds a, b; the
// id-to-ordinal table is [1, 0].
//
// Thread safety: none; belongs to its writer's thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/io_error.h"
#include "common/write.h"
#include "stacker/arena_hashmap.h"
#include "stacker/memory_arena.h"

namespace sevrik::columnar {

class DictionaryBuilder {
 public:
  // The term id of `value`, allocating the next one for a new value; the entry lives in
  // `arena` (the writer's shared arena). Fails with InvalidInput for a value longer than
  // 65,535 bytes, or with the arena's error when it is full.
  IoResult<uint32_t> get_or_allocate_id(std::span<const uint8_t> value, MemoryArena& arena);

  // Writes the sorted dictionary to `sink` and returns the id-to-ordinal table (entry t:
  // the ordinal of term id t). Fails with the sink's error.
  IoResult<std::vector<uint32_t>> serialize(const MemoryArena& arena, Write& sink) const;

  size_t num_terms() const { return map_.len(); }
  // The bytes of the table (its entries are counted with the shared arena).
  size_t mem_usage() const { return map_.mem_usage(); }

 private:
  SharedArenaHashMap map_;
};

}  // namespace sevrik::columnar
