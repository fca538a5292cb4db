/*
 * Carries an append across block boundaries and reads the whole chain back. The writer fills the
 * current block, then links a new one through the 4 bytes behind it. The reader follows those
 * links from the head, so it needs the same arena.
 */
#include "stacker/expull.h"

#include <algorithm>
#include <limits>

#include "common/bytes.h"

namespace sevrik {

Result<void> ExpUnrolledLinkedListWriter::extend_slow(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    if (list_.remaining_cap_ == 0) {
      if (list_.block_num_ == std::numeric_limits<uint16_t>::max()) {
        return fail(SevrikError::internal_error("an arena list cannot grow beyond 65535 blocks"));
      }
      const uint32_t block_num = list_.block_num_ + 1u;
      const uint32_t capacity = ExpUnrolledLinkedList::block_capacity(block_num);
      auto block = arena_.allocate_space(capacity + 4);
      // Returning before any list field changes keeps the list readable after a failed allocation.
      if (!block) return fail(std::move(block.error()));
      if (list_.head_.is_null()) {
        list_.head_ = *block;
      } else {
        // The old block is full, so the tail has advanced past its data onto the link bytes.
        store_le(arena_.get_mut(list_.tail_), block->raw(), 4);
      }
      list_.block_num_ = static_cast<uint16_t>(block_num);
      list_.tail_ = *block;
      list_.remaining_cap_ = static_cast<uint16_t>(capacity);
    }
    const size_t n = std::min<size_t>(list_.remaining_cap_, bytes.size());
    std::memcpy(arena_.get_mut(list_.tail_), bytes.data(), n);
    list_.tail_ = list_.tail_.offset_by(static_cast<uint32_t>(n));
    list_.remaining_cap_ = static_cast<uint16_t>(list_.remaining_cap_ - n);
    bytes = bytes.subspan(n);
  }
  return {};
}

void ExpUnrolledLinkedList::read_to_end(const MemoryArena& arena, std::vector<uint8_t>& output) const {
  if (head_.is_null()) return;
  ArenaAddr addr = head_;
  // Blocks before the last are full, because a new one is chained only at zero remaining capacity.
  for (uint32_t b = kFirstBlockNum; b < block_num_; ++b) {
    const uint32_t capacity = block_capacity(b);
    const auto bytes = arena.slice(addr, capacity);
    output.insert(output.end(), bytes.begin(), bytes.end());
    addr = ArenaAddr(static_cast<uint32_t>(get_le(arena.get(addr.offset_by(capacity)), 4)));
  }
  // With 10 bytes stored, block 4 yields 16 - 14 = 2 bytes.
  const auto last = arena.slice(addr, block_capacity(block_num_) - remaining_cap_);
  output.insert(output.end(), last.begin(), last.end());
}

}  // namespace sevrik
