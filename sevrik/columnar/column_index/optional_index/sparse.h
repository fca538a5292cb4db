// The sparse form of an optional-index block: its in-block rows as increasing u16
// little-endian values, 2 bytes each. Example: rows 3 and 300 are 03 00 2C 01.
//
// Thread safety: a read-only view.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/bytes.h"

namespace sevrik::columnar {

class SparseBlock {
 public:
  // `bytes` holds exactly 2 * num_vals bytes.
  explicit SparseBlock(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  uint32_t num_vals() const { return static_cast<uint32_t>(bytes_.size() / 2); }
  uint16_t value(uint32_t i) const { return static_cast<uint16_t>(get_le(bytes_.data() + 2 * i, 2)); }

  // The number of values below `row` (its position when present).
  uint32_t rank(uint16_t row) const {
    uint32_t lo = 0;
    uint32_t hi = num_vals();
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (value(mid) < row) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }
  // The position of `row` when it is present.
  std::optional<uint32_t> rank_if_exists(uint16_t row) const {
    const uint32_t pos = rank(row);
    if (pos < num_vals() && value(pos) == row) return pos;
    return std::nullopt;
  }
  bool contains(uint16_t row) const { return rank_if_exists(row).has_value(); }

  // Whether the values strictly increase and stay below `row_limit`.
  bool is_valid(uint32_t row_limit) const {
    for (uint32_t i = 0; i < num_vals(); ++i) {
      if (value(i) >= row_limit || (i > 0 && value(i) <= value(i - 1))) return false;
    }
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace sevrik::columnar
