// ByteCount: a byte count with a human-readable display.
//
// Display: below 1000 bytes the count and " B" ("999 B"); otherwise the count divided by
// the largest unit not above it (KB 10^3, MB 10^6, GB 10^9, TB 10^12, PB 10^15), with two
// decimals: 1500 -> "1.50 KB", 999999 -> "1000.00 KB" (the unit is chosen on the count).
//
// Thread safety: a plain value.
#pragma once

#include <cstdint>
#include <string>

namespace sevrik {

struct ByteCount {
  uint64_t bytes = 0;
  std::string to_string() const;
};

}  // namespace sevrik
