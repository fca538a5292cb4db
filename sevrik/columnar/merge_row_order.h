// MergeRowOrder: where each document of a merged segment comes from. Either the source
// segments are stacked one after the other (no document dropped), or an explicit list
// names the source of every merged document (unlisted, deleted documents are dropped).
//
// Thread safety: a plain value; created for one merge and read by it.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "columnar/columnar_reader.h"
#include "common/bit_set.h"

namespace sevrik::columnar {

struct StackMergeOrder {
  // Entry i: the documents of segments 0 to i together.
  std::vector<uint32_t> cumulative_row_ids;

  // A running sum of each reader's row count, in segment order.
  static StackMergeOrder stack(const std::vector<const ColumnarReader*>& readers);
  // The merged doc ids [start, end) of segment `ord`; `ord` must be a source segment.
  std::pair<uint32_t, uint32_t> range(size_t ord) const;
  uint32_t num_rows() const { return cumulative_row_ids.empty() ? 0 : cumulative_row_ids.back(); }
};

struct SegmentDocAddress {
  uint32_t segment_ord = 0;
  uint32_t doc_id = 0;
  bool operator==(const SegmentDocAddress&) const = default;
};

struct ShuffledMergeOrder {
  // Entry j names the source of merged document j.
  std::vector<SegmentDocAddress> new_row_id_to_old_row_id;
  // One per source segment; absent when none of its documents is deleted.
  std::vector<std::optional<ReadOnlyBitSet>> alive_bitsets;

  uint32_t num_rows() const { return static_cast<uint32_t>(new_row_id_to_old_row_id.size()); }
};

class MergeRowOrder {
 public:
  MergeRowOrder(StackMergeOrder stack) : order_(std::move(stack)) {}        // NOLINT
  MergeRowOrder(ShuffledMergeOrder shuffled) : order_(std::move(shuffled)) {}  // NOLINT

  const StackMergeOrder* stack() const { return std::get_if<StackMergeOrder>(&order_); }
  const ShuffledMergeOrder* shuffled() const { return std::get_if<ShuffledMergeOrder>(&order_); }
  // The merged document count: the last cumulative count, or the length of the list.
  uint32_t num_rows() const;

 private:
  std::variant<StackMergeOrder, ShuffledMergeOrder> order_;
};

}  // namespace sevrik::columnar
