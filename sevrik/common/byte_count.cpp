/*
 * Formats a byte count by trying decimal units from largest to smallest, so the first one that
 * fits is the right one: 2500000 is below GB, reaches MB and gives "2.50 MB".
 */
#include "common/byte_count.h"

#include <cstdio>

namespace sevrik {

std::string ByteCount::to_string() const {
  struct Unit {
    uint64_t size;
    const char* name;
  };
  // The descending order matters, since the loop stops at the first match.
  static constexpr Unit kUnits[] = {{1'000'000'000'000'000ULL, "PB"},
                                    {1'000'000'000'000ULL, "TB"},
                                    {1'000'000'000ULL, "GB"},
                                    {1'000'000ULL, "MB"},
                                    {1'000ULL, "KB"}};
  for (const auto& unit : kUnits) {
    if (bytes >= unit.size) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.2f %s", static_cast<double>(bytes) / static_cast<double>(unit.size),
                    unit.name);
      return buf;
    }
  }
  return std::to_string(bytes) + " B";
}

}  // namespace sevrik
