// SkipReader: walks the skip entries of one postings list (format in
// postings/postings_serializer.h), one block at a time, without decoding blocks.
//
// The current block is either a bit-packed full block, described by its skip entry, or
// the VInt tail (possibly of 0 documents once the list is exhausted). For the tail and
// after the end, last_doc_in_block() is TERMINATED.
//
// An entry cut short, or one whose last doc is below the previous entry's plus 128 (the
// first entry's below 127), ends the walk as if the list were exhausted and sets
// corrupted(). BlockSegmentPostings checks the skip data's length when it opens a list, so
// there only the second happens; it reports it as a damaged list.
//
// Thread safety: belongs to one postings cursor; the skip bytes must outlive it.
#pragma once

#include <cstdint>
#include <span>

#include "postings/doc_set.h"
#include "schema/field_type.h"

namespace sevrik {

struct BlockInfo {
  enum class Kind : uint8_t { BitPacked, VInt };
  Kind kind = Kind::VInt;
  // Bit-packed blocks:
  uint8_t doc_num_bits = 0;
  bool strict_delta_encoded = true;
  uint8_t tf_num_bits = 0;
  uint32_t tf_sum = 0;
  uint8_t block_wand_fieldnorm_id = 0;
  uint32_t block_wand_term_freq = 0;  // UINT32_MAX for a stored 255 ("255 or more")
  // VInt blocks:
  uint32_t num_docs = 0;

  bool is_bit_packed() const { return kind == Kind::BitPacked; }
};

class SkipReader {
 public:
  SkipReader() : SkipReader({}, 0, IndexRecordOption::Basic) {}
  // Over the skip entries of a list of `doc_freq` documents laid out for `skip_info`.
  SkipReader(std::span<const uint8_t> skip_data, uint32_t doc_freq, IndexRecordOption skip_info);

  // Moves to the next block.
  void advance();
  // Advances while the current block ends before `target` (at most TERMINATED); returns
  // whether the current block ended before `target`, i.e. whether it moved.
  bool seek(DocId target);

  uint32_t remaining_docs() const { return remaining_docs_; }
  DocId last_doc_in_block() const { return last_doc_in_block_; }
  DocId last_doc_in_previous_block() const { return last_doc_in_previous_block_; }
  // Start of the current block in the postings data (SIZE_MAX after the end).
  size_t byte_offset() const { return byte_offset_; }
  // Stream index of the current block's first position.
  uint64_t position_offset() const { return position_offset_; }
  const BlockInfo& block_info() const { return block_info_; }
  IndexRecordOption skip_info() const { return skip_info_; }
  bool corrupted() const { return corrupted_; }

  // Ends the walk: a VInt block of 0 documents, last doc TERMINATED.
  void terminate();

 private:
  // Reads the next entry, refusing one whose last doc is below `min_last_doc`.
  void read_block_info(uint64_t min_last_doc);

  std::span<const uint8_t> data_;  // entries not yet read
  IndexRecordOption skip_info_ = IndexRecordOption::Basic;
  uint32_t remaining_docs_ = 0;
  DocId last_doc_in_block_ = TERMINATED;
  DocId last_doc_in_previous_block_ = 0;
  size_t byte_offset_ = 0;
  uint64_t position_offset_ = 0;
  BlockInfo block_info_;
  bool corrupted_ = false;
};

}  // namespace sevrik
