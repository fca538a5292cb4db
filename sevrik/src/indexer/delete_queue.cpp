#include "indexer/delete_queue.h"

#include <mutex>
#include <shared_mutex>
#include <variant>
#include <vector>

namespace sevrik {

struct DeleteQueueState {
  std::shared_mutex mutex;
  std::vector<DeleteOperation> pending;  // guarded by mutex
  std::weak_ptr<DeleteBlock> last_block;  // guarded by mutex
};

// An immutable run of published operations and the link to the run after it: first the
// queue (nothing follows yet), then, once, the following block.
struct DeleteBlock {
  DeleteBlock(std::vector<DeleteOperation> ops, DeleteQueue queue) : operations(std::move(ops)), next(std::move(queue)) {}
  // Unlinks a chain of blocks nobody else holds one at a time, so dropping a long chain
  // does not recurse once per block.
  ~DeleteBlock() {
    auto* following = std::get_if<std::shared_ptr<DeleteBlock>>(&next);
    if (following == nullptr) return;
    std::shared_ptr<DeleteBlock> block = std::move(*following);
    while (block && block.use_count() == 1) {
      auto* after = std::get_if<std::shared_ptr<DeleteBlock>>(&block->next);
      std::shared_ptr<DeleteBlock> rest = after ? std::move(*after) : nullptr;
      block = std::move(rest);
    }
  }

  // The following block, publishing the queue's pending operations when there is none yet.
  std::shared_ptr<DeleteBlock> next_block() {
    {
      std::shared_lock lock(next_mutex);
      if (auto* closed = std::get_if<std::shared_ptr<DeleteBlock>>(&next)) return *closed;
    }
    std::unique_lock lock(next_mutex);
    if (auto* closed = std::get_if<std::shared_ptr<DeleteBlock>>(&next)) return *closed;
    std::shared_ptr<DeleteBlock> published = std::get<DeleteQueue>(next).publish();
    if (!published) return nullptr;
    next = published;
    return published;
  }

  const std::vector<DeleteOperation> operations;
  std::shared_mutex next_mutex;
  std::variant<DeleteQueue, std::shared_ptr<DeleteBlock>> next;  // guarded by next_mutex
};

DeleteQueue::DeleteQueue() : state_(std::make_shared<DeleteQueueState>()) {}

std::shared_ptr<DeleteBlock> DeleteQueue::last_block() const {
  {
    std::shared_lock lock(state_->mutex);
    if (auto block = state_->last_block.lock()) return block;
  }
  std::unique_lock lock(state_->mutex);
  if (auto block = state_->last_block.lock()) return block;
  auto block = std::make_shared<DeleteBlock>(std::vector<DeleteOperation>{}, *this);
  state_->last_block = block;
  return block;
}

std::shared_ptr<DeleteBlock> DeleteQueue::publish() const {
  std::unique_lock lock(state_->mutex);
  if (state_->pending.empty()) return nullptr;
  auto block = std::make_shared<DeleteBlock>(std::move(state_->pending), *this);
  state_->pending.clear();
  state_->last_block = block;
  return block;
}

DeleteCursor DeleteQueue::cursor() const {
  auto block = last_block();
  const size_t end = block->operations.size();
  return DeleteCursor(std::move(block), end);
}

void DeleteQueue::push(DeleteOperation operation) const {
  std::unique_lock lock(state_->mutex);
  state_->pending.push_back(std::move(operation));
}

bool DeleteCursor::load_block_if_required() {
  if (position_ < block_->operations.size()) return true;
  auto next = block_->next_block();
  if (!next) return false;
  block_ = std::move(next);
  position_ = 0;
  // A published block is never empty, but stay correct if one were.
  return position_ < block_->operations.size() || load_block_if_required();
}

const DeleteOperation* DeleteCursor::get() {
  if (!load_block_if_required()) return nullptr;
  return &block_->operations[position_];
}

bool DeleteCursor::advance() {
  if (!load_block_if_required()) return false;
  ++position_;
  return true;
}

void DeleteCursor::skip_to(uint64_t target) {
  while (const DeleteOperation* op = get()) {
    if (op->opstamp >= target) return;
    advance();
  }
}

}  // namespace sevrik
