// Constants of the postings list format, shared by its writer (postings/postings_serializer.h,
// where the format is described) and its readers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitpacker/block_bit_packer.h"
#include "schema/field_type.h"

namespace sevrik {

// Documents per full block.
inline constexpr size_t kCompressionBlockSize = BlockBitPacker::kBlockLen;

// The doc-width byte of a skip entry: the width in the low 6 bits, and this flag when the
// block holds strictly increasing deltas (every block this engine writes).
inline constexpr uint8_t kStrictDeltaFlag = 0x40;
inline constexpr uint8_t kDocBitsMask = 0x3F;

// A block-max term frequency byte of this value stands for 255 or more.
inline constexpr uint8_t kBlockMaxTermFreqCap = 255;

// Bytes of one skip entry for each entry layout.
inline constexpr size_t kSkipEntryLenBasic = 5;
inline constexpr size_t kSkipEntryLenFreq = 8;
inline constexpr size_t kSkipEntryLenPosition = 12;

inline constexpr size_t skip_entry_len(IndexRecordOption option) {
  switch (option) {
    case IndexRecordOption::Basic: return kSkipEntryLenBasic;
    case IndexRecordOption::Freq: return kSkipEntryLenFreq;
    case IndexRecordOption::Position: return kSkipEntryLenPosition;
  }
  return kSkipEntryLenBasic;
}

}  // namespace sevrik
