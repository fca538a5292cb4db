// DeleteQueue: the broadcast log of delete operations, read by any number of independent
// DeleteCursors.
//
// Deletes share the opstamp order of additions: an operation removes the matching
// documents added before it. Every indexing worker and every segment the writer tracks
// holds its own cursor and reads the operations that arrive after its starting point.
//
// Layout: appended operations wait in the queue's pending list. They are published
// lazily: when a cursor reaches the end of its block and asks for the next one, the whole
// pending list moves into a new immutable Block linked after the current one. A block
// lives only while a cursor or its predecessor's link refers to it, so operations every
// cursor has passed are freed.
//
//   queue.pending = [op7]             cursor A ─┐        cursor B ─┐
//   Block[op3, op5] ── next ──▶ Block[op6] ──next: writer (queue)
//
// Thread safety: a DeleteQueue handle may be shared and appended to from any thread.
// Published blocks are immutable; moving to a next block takes that link's lock and, when
// publishing, the queue's lock. A DeleteCursor belongs to one thread; copy it instead of
// sharing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace sevrik {

class Weight;

// One delete: the documents `target` selects in a segment, added before `opstamp`.
struct DeleteOperation {
  uint64_t opstamp = 0;
  std::shared_ptr<const Weight> target;
};

class DeleteCursor;
struct DeleteBlock;
struct DeleteQueueState;

// A shared handle: copies share one queue.
class DeleteQueue {
 public:
  DeleteQueue();

  // A cursor at the end of what is published: it sees every operation published later,
  // including operations pushed before this call but not yet published.
  DeleteCursor cursor() const;
  // Appends an operation; cursors see it the next time they look past their block.
  void push(DeleteOperation operation) const;

 private:
  friend struct DeleteBlock;
  explicit DeleteQueue(std::shared_ptr<DeleteQueueState> state) : state_(std::move(state)) {}
  std::shared_ptr<DeleteBlock> last_block() const;
  // Moves the pending operations into a new last block; none when nothing is pending.
  std::shared_ptr<DeleteBlock> publish() const;

  std::shared_ptr<DeleteQueueState> state_;
};

// A position in the queue. Copies are independent cursors at the same place.
class DeleteCursor {
 public:
  // Moves past every operation whose opstamp is below `target`. Afterwards the cursor is
  // at the end of what is published or at the first operation with opstamp >= target.
  void skip_to(uint64_t target);
  // True when the cursor stands on an operation, after moving to the next block if the
  // current one is used up.
  bool load_block_if_required();
  // The operation under the cursor, or none.
  const DeleteOperation* get();
  // Moves one operation forward; false when there was none.
  bool advance();

 private:
  friend class DeleteQueue;
  DeleteCursor(std::shared_ptr<DeleteBlock> block, size_t position) : block_(std::move(block)), position_(position) {}

  std::shared_ptr<DeleteBlock> block_;
  size_t position_ = 0;
};

}  // namespace sevrik
