// Test fixture of the bit packer tests: values packed at one width into a byte array.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bitpacker/bit_packer.h"
#include "common/write.h"

namespace sevrik::testing {

// `values` packed with BitPacker at `width` and flushed; a failed write fails the test.
inline std::vector<uint8_t> pack(const std::vector<uint64_t>& values, uint8_t width) {
  VecWriter out;
  BitPacker packer;
  for (uint64_t v : values) EXPECT_TRUE(packer.write(v, width, out));
  EXPECT_TRUE(packer.flush(out));
  return out.take();
}

}  // namespace sevrik::testing
