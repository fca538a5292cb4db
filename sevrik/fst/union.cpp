/*
 * Merges the streams with at most one slot per stream, which sits either on the heap or in
 * `current_`. The constructor loads each stream's first key; after that a stream moves on only
 * when its slot is handed back to `refill`. `Union::next` hands back the previous slot, pops the
 * smallest and gathers those with an equal key.
 */
#include "fst/union.h"

#include <algorithm>

namespace sevrik::fst {
namespace {

// std heaps keep the largest element in front; order so that the smallest slot comes out.
bool later(const StreamHeap::Slot& a, const StreamHeap::Slot& b) {
  const int c = compare_keys(a.key, b.key);
  if (c != 0) return c > 0;
  return a.output > b.output;
}

}  // namespace

StreamHeap::StreamHeap(std::vector<std::unique_ptr<Streamer>> streams) : streams_(std::move(streams)) {
  heap_.reserve(streams_.size());
  for (size_t i = 0; i < streams_.size(); ++i) {
    Slot slot;
    slot.key.reserve(64);
    slot.index = i;
    refill(std::move(slot));
  }
}

void StreamHeap::refill(Slot slot) {
  auto& stream = streams_[slot.index];
  if (!stream) return;
  auto item = stream->next();
  if (!item) {
    // Keep the corruption flag of a finished stream readable; never call it again.
    if (!stream->corrupted()) stream.reset();
    return;
  }
  slot.key.assign(item->key.begin(), item->key.end());
  slot.output = item->output;
  heap_.push_back(std::move(slot));
  std::push_heap(heap_.begin(), heap_.end(), later);
}

std::optional<StreamHeap::Slot> StreamHeap::pop() {
  if (heap_.empty()) return std::nullopt;
  std::pop_heap(heap_.begin(), heap_.end(), later);
  Slot slot = std::move(heap_.back());
  heap_.pop_back();
  return slot;
}

bool StreamHeap::corrupted() const {
  for (const auto& s : streams_) {
    if (s && s->corrupted()) return true;
  }
  return false;
}

std::optional<UnionItem> Union::next() {
  // The slot waits here until the next call because the returned key is a view of its buffer,
  // which `refill` overwrites.
  if (current_) {
    heap_.refill(std::move(*current_));
    current_.reset();
  }
  current_ = heap_.pop();
  if (!current_) return std::nullopt;
  outputs_.clear();
  outputs_.push_back({current_->index, current_->output});
  // Equal keys surface in output order: if stream 0 holds "a" with 5 and stream 1 holds it with 3,
  // the outputs are (1, 3), (0, 5).
  while (const auto* top = heap_.peek()) {
    if (compare_keys(top->key, current_->key) != 0) break;
    auto slot = heap_.pop();
    outputs_.push_back({slot->index, slot->output});
    heap_.refill(std::move(*slot));
  }
  return UnionItem{current_->key, outputs_};
}

}  // namespace sevrik::fst
