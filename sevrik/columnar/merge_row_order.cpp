/*
 * Turns source row counts into running totals, so that a segment's merged rows are the span
 * between two neighbouring totals.
 */
#include "columnar/merge_row_order.h"

#include <cassert>

namespace sevrik::columnar {

StackMergeOrder StackMergeOrder::stack(const std::vector<const ColumnarReader*>& readers) {
  StackMergeOrder order;
  uint32_t sum = 0;
  order.cumulative_row_ids.reserve(readers.size());
  for (const ColumnarReader* r : readers) {
    sum += r->row_count();
    order.cumulative_row_ids.push_back(sum);
  }
  return order;
}

std::pair<uint32_t, uint32_t> StackMergeOrder::range(size_t ord) const {
  assert(ord < cumulative_row_ids.size());
  // Row counts 3, 0 and 5 give totals 3, 3 and 8: range(1) is the empty {3, 3} and range(2) is {3,
  // 8}.
  const uint32_t start = ord == 0 ? 0 : cumulative_row_ids[ord - 1];
  return {start, cumulative_row_ids[ord]};
}

uint32_t MergeRowOrder::num_rows() const {
  if (const auto* s = stack()) return s->num_rows();
  return shuffled()->num_rows();
}

}  // namespace sevrik::columnar
