// ExpUnrolledLinkedList: a growable byte list kept in a MemoryArena as a chain of blocks
// whose sizes double up to a cap. The postings writers keep one per term for the term's
// encoded postings; the columnar writer one per column for its operations.
//
// The list itself is a 12-byte record stored by value wherever its owner is (inside a hash
// map value, for instance):
//
//   head:ArenaAddr  tail:ArenaAddr  remaining_cap:u16  block_num:u16
//   a new list: head = tail = null, remaining_cap = 0, block_num = 2
//
// Block number b holds 2^min(b, 15) bytes: the first block allocated is number 3 (8 bytes),
// then 16, 32, ..., 16,384, and 32,768 bytes for block 15 and every block after it. In the
// arena every block is followed by 4 bytes holding the address (u32 LE) of the next block;
// those of the last block stay zero until a further block is chained. Example: after 10
// bytes the list has block 3 (8 bytes, then the address of block 4) and block 4 with 2 of
// its 16 bytes used; block_num = 4, remaining_cap = 14.
//
// Thread safety: none; a list and its arena belong to one thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "common/error.h"
#include "common/vint.h"
#include "stacker/memory_arena.h"

namespace sevrik {

class ExpUnrolledLinkedListWriter;

class ExpUnrolledLinkedList {
 public:
  static constexpr uint16_t kFirstBlockNum = 3;
  static constexpr uint16_t kMaxBlockNumBits = 15;  // blocks from number 15 on hold 32,768 bytes

  // The capacity of block number `block_num`.
  static constexpr uint32_t block_capacity(uint32_t block_num) {
    return 1u << (block_num < kMaxBlockNumBits ? block_num : kMaxBlockNumBits);
  }

  // A writer appending to this list in `arena` (defined below).
  ExpUnrolledLinkedListWriter writer(MemoryArena& arena);

  // Appends the whole content of the list to `output`.
  void read_to_end(const MemoryArena& arena, std::vector<uint8_t>& output) const;

  bool is_empty() const { return head_.is_null(); }
  uint16_t block_num() const { return block_num_; }
  uint16_t remaining_cap() const { return remaining_cap_; }

 private:
  friend class ExpUnrolledLinkedListWriter;

  ArenaAddr head_;
  ArenaAddr tail_;
  uint16_t remaining_cap_ = 0;
  uint16_t block_num_ = kFirstBlockNum - 1;
};
static_assert(sizeof(ExpUnrolledLinkedList) == 12);

// Appends to one list. Cheap to make; make one per batch of writes.
class ExpUnrolledLinkedListWriter {
 public:
  ExpUnrolledLinkedListWriter(ExpUnrolledLinkedList& list, MemoryArena& arena) : list_(list), arena_(arena) {}

  // Appends `bytes`. Fails with the arena's InternalError when it is full, or with
  // InternalError when the list would need more than 65,535 blocks (over 2 GiB); the bytes
  // that fitted before stay in the list.
  Result<void> extend_from_slice(std::span<const uint8_t> bytes) {
    if (bytes.size() <= list_.remaining_cap_) {  // the common case: room in the current block
      if (!bytes.empty()) std::memcpy(arena_.get_mut(list_.tail_), bytes.data(), bytes.size());
      list_.tail_ = list_.tail_.offset_by(static_cast<uint32_t>(bytes.size()));
      list_.remaining_cap_ = static_cast<uint16_t>(list_.remaining_cap_ - bytes.size());
      return {};
    }
    return extend_slow(bytes);
  }

  // Appends `value` as the engine's VInt (1 to 5 bytes).
  Result<void> write_u32_vint(uint32_t value) {
    uint8_t buf[VInt::kMaxLen];
    const size_t n = VInt::serialize_into(value, buf);
    return extend_from_slice({buf, n});
  }

 private:
  Result<void> extend_slow(std::span<const uint8_t> bytes);

  ExpUnrolledLinkedList& list_;
  MemoryArena& arena_;
};

inline ExpUnrolledLinkedListWriter ExpUnrolledLinkedList::writer(MemoryArena& arena) {
  return ExpUnrolledLinkedListWriter(*this, arena);
}

}  // namespace sevrik
