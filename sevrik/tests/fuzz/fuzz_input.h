// Test support for the decoder fuzz targets: reads the leading parameter bytes of a fuzz
// input (a count, an option) and hands over the rest as the stored bytes to decode.
// Whatever the input, the target must get a value or an engine error; libFuzzer with the
// sanitizers reports anything else (a crash, an abort, UB, a leak, a hang, a huge request).
//
// Thread safety: one input per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/file_slice.h"
#include "common/shared_bytes.h"

namespace sevrik::fuzzing {

// The work a target spends on one input's contents is capped (documents read, keys
// streamed): a damaged count may claim billions, and a fuzz run must stay quick.
inline constexpr uint32_t kMaxSteps = 20'000;

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : rest_(data, size) {}

  // The next `n` bytes little-endian (zero past the end of the input).
  uint64_t take_le(size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      if (rest_.empty()) break;
      v |= uint64_t{rest_[0]} << (8 * i);
      rest_ = rest_.subspan(1);
    }
    return v;
  }
  uint8_t take_u8() { return static_cast<uint8_t>(take_le(1)); }
  uint32_t take_u32() { return static_cast<uint32_t>(take_le(4)); }

  std::span<const uint8_t> rest() const { return rest_; }
  std::vector<uint8_t> rest_vector() const { return {rest_.begin(), rest_.end()}; }
  FileSlice rest_slice() const { return FileSlice::from_bytes(rest_vector()); }

 private:
  std::span<const uint8_t> rest_;
};

}  // namespace sevrik::fuzzing
