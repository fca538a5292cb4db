// TermInfo: what the term dictionary keeps for one term of one field of a segment: its
// document frequency and the byte ranges of its postings and of its positions.
//
// Serialised form (28 bytes, little-endian):
//   doc_freq:u32  postings_start:u64  postings_len:u32  positions_start:u64  positions_len:u32
// An end below its start is written as length 0. A range of 4 GiB or more cannot be
// represented: `serialize` refuses it rather than truncate the length.
//
// Thread safety: a plain value.
#pragma once

#include <cstdint>
#include <vector>

#include "common/io_error.h"

namespace sevrik {

struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t len() const { return end > start ? end - start : 0; }
  bool operator==(const ByteRange&) const = default;
};

struct TermInfo {
  static constexpr size_t kSerializedLen = 28;

  uint32_t doc_freq = 0;
  ByteRange postings_range;
  ByteRange positions_range;

  bool operator==(const TermInfo&) const = default;

  // Appends the 28-byte form to `out`. Fails with InvalidInput "term info range of {} bytes
  // does not fit in 32 bits" (and appends nothing) when a range is 4 GiB or longer.
  IoResult<void> serialize(std::vector<uint8_t>& out) const;
  // Reads the 28-byte form at `p` (which must hold 28 bytes).
  static TermInfo deserialize(const uint8_t* p);
};

}  // namespace sevrik
