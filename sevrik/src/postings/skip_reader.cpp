/*
 * Steps through a postings list block by block using the entries alone, keeping byte and position
 * offsets in step with the current block. The constructor loads the first entry, advance moves the
 * offsets past the block being left before loading the next, and seek repeats advance. A rejected
 * entry goes through terminate, which leaves an empty final block like the one after the end of
 * the list.
 */
#include "postings/skip_reader.h"

#include "common/bytes.h"
#include "postings/postings_format.h"

namespace sevrik {
namespace {

inline uint32_t u32_le(const uint8_t* p) { return static_cast<uint32_t>(get_le(p, 4)); }

// A capped value gives no upper limit, so the largest integer stands in and the maximum is not
// understated.
inline uint32_t block_max_term_freq(uint8_t stored) {
  return stored == kBlockMaxTermFreqCap ? UINT32_MAX : stored;
}

}  // namespace

SkipReader::SkipReader(std::span<const uint8_t> skip_data, uint32_t doc_freq, IndexRecordOption skip_info)
    : data_(skip_data), skip_info_(skip_info), remaining_docs_(doc_freq) {
  block_info_.kind = BlockInfo::Kind::VInt;
  block_info_.num_docs = doc_freq;
  if (doc_freq >= kCompressionBlockSize) {
    last_doc_in_block_ = 0;
    read_block_info(kCompressionBlockSize - 1);  // 128 ids from 0 on end on 127 at the least
  } else {
    last_doc_in_block_ = TERMINATED;
  }
}

void SkipReader::read_block_info(uint64_t min_last_doc) {
  const size_t len = skip_entry_len(skip_info_);
  if (data_.size() < len) {
    corrupted_ = true;
    terminate();
    return;
  }
  const uint8_t* p = data_.data();
  last_doc_in_block_ = u32_le(p);
  // An entry below the least its block can end on is damage, and a block or tail reached
  // past it would be decoded from a wrong base.
  if (last_doc_in_block_ < min_last_doc) {
    corrupted_ = true;
    terminate();
    return;
  }
  // Starts from defaults, so a Basic entry leaves the frequency width and sum at 0 and advance
  // adds nothing for them.
  BlockInfo info;
  info.kind = BlockInfo::Kind::BitPacked;
  info.doc_num_bits = p[4] & kDocBitsMask;
  info.strict_delta_encoded = (p[4] & kStrictDeltaFlag) != 0;
  switch (skip_info_) {
    case IndexRecordOption::Basic:
      break;
    case IndexRecordOption::Freq:
      info.tf_num_bits = p[5];
      info.block_wand_fieldnorm_id = p[6];
      info.block_wand_term_freq = block_max_term_freq(p[7]);
      break;
    case IndexRecordOption::Position:
      info.tf_num_bits = p[5];
      info.tf_sum = u32_le(p + 6);
      info.block_wand_fieldnorm_id = p[10];
      info.block_wand_term_freq = block_max_term_freq(p[11]);
      break;
  }
  block_info_ = info;
  data_ = data_.subspan(len);
}

void SkipReader::terminate() {
  data_ = {};
  remaining_docs_ = 0;
  last_doc_in_block_ = TERMINATED;
  byte_offset_ = SIZE_MAX;
  block_info_ = BlockInfo{};
  block_info_.kind = BlockInfo::Kind::VInt;
  block_info_.num_docs = 0;
}

void SkipReader::advance() {
  if (block_info_.is_bit_packed()) {
    // 128 values of b bits take 16 * b bytes: 5 document bits and 3 frequency bits move the offset
    // by 128. This needs the old block_info_, which read_block_info replaces.
    byte_offset_ += 16 * (size_t{block_info_.doc_num_bits} + block_info_.tf_num_bits);
    position_offset_ += block_info_.tf_sum;
    last_doc_in_previous_block_ = last_doc_in_block_;
    // The count includes the current block: 300 documents go to 172, then 44, which form the tail;
    // 256 end in a tail of 0.
    remaining_docs_ -= kCompressionBlockSize;
    if (remaining_docs_ >= kCompressionBlockSize) {
      // A block holds 128 rising ids after the previous block's last.
      read_block_info(uint64_t{last_doc_in_previous_block_} + kCompressionBlockSize);
    } else {
      last_doc_in_block_ = TERMINATED;
      block_info_ = BlockInfo{};
      block_info_.kind = BlockInfo::Kind::VInt;
      block_info_.num_docs = remaining_docs_;
    }
  } else {
    byte_offset_ = SIZE_MAX;
    last_doc_in_previous_block_ = last_doc_in_block_;
    remaining_docs_ = 0;
    last_doc_in_block_ = TERMINATED;
    block_info_.num_docs = 0;
  }
}

bool SkipReader::seek(DocId target) {
  // The loop ends because the tail's last document is TERMINATED, which target may not exceed.
  const bool moved = last_doc_in_block_ < target;
  while (last_doc_in_block_ < target) advance();
  return moved;
}

}  // namespace sevrik
