/*
 * Steps sorted streams between two places: current_ holds those on the term last given (or not yet
 * started), heap_ those on later terms. An advance moves the streams of current_ on and into the
 * heap, then pops those sharing the smallest key.
 */
#include "columnar/merge/term_merger.h"

#include <algorithm>

#include "fst/bound.h"

namespace sevrik::columnar {

TermMerger::TermMerger(std::vector<std::optional<Stream>> streams) {
  for (uint32_t seg = 0; seg < streams.size(); ++seg) {
    if (streams[seg]) current_.push_back(Item{std::move(*streams[seg]), seg});
  }
}

bool TermMerger::heap_less(const Item& a, const Item& b) {
  // std heaps put the greatest on top: "less" means "comes later".
  const int c = fst::compare_keys(a.stream.key(), b.stream.key());
  if (c != 0) return c > 0;
  // Equal keys pop in increasing segment, which gives matching_ its order.
  return a.segment_ord > b.segment_ord;
}

IoResult<bool> TermMerger::advance() {
  for (Item& item : current_) {
    if (item.stream.advance()) {
      heap_.push_back(std::move(item));
      std::push_heap(heap_.begin(), heap_.end(), heap_less);
    } else if (item.stream.error()) {
      return std::unexpected(*item.stream.error());
    }
  }
  // Drops the exhausted streams too: they were not moved to the heap.
  current_.clear();
  matching_.clear();
  if (heap_.empty()) return false;
  auto pop = [&] {
    std::pop_heap(heap_.begin(), heap_.end(), heap_less);
    current_.push_back(std::move(heap_.back()));
    heap_.pop_back();
    matching_.emplace_back(current_.back().segment_ord, current_.back().stream.term_ord());
  };
  pop();
  while (!heap_.empty() && fst::compare_keys(heap_.front().stream.key(), current_.front().stream.key()) == 0) pop();
  return true;
}

std::span<const uint8_t> TermMerger::key() const { return current_.front().stream.key(); }

}  // namespace sevrik::columnar
