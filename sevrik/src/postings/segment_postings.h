// SegmentPostings: the document-at-a-time cursor over a term's postings in one segment,
// with its term frequencies and, when asked for, its positions. Term, phrase and boolean
// scorers and the merger read postings through it.
//
// It decodes a block of 128 documents at a time (BlockSegmentPostings); `seek` walks the
// skip entries, decodes the one block that may hold the target and finds the document in
// it with a 7-step branch-free search. Positions come from a PositionReader and are read
// only for the documents that ask for them.
//
// Damaged data ends the list early (see block_segment_postings.h); positions that cannot
// be read leave the output empty. error() then holds the DataCorruption.
//
// Thread safety: belongs to one thread; copies share the term's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/alive_bit_set.h"
#include "positions/position_reader.h"
#include "postings/block_segment_postings.h"
#include "postings/postings.h"

namespace sevrik {

class SegmentPostings final : public Postings {
 public:
  // Starts on the first document of `block_cursor` (TERMINATED for an empty list).
  // `position_reader` reads the term's positions; none when they are not needed. The
  // cursor is taken by reference to be moved from: its decoded blocks are large.
  explicit SegmentPostings(BlockSegmentPostings&& block_cursor,
                           std::optional<PositionReader> position_reader = std::nullopt);
  // A cursor over no documents.
  static SegmentPostings empty() { return SegmentPostings(); }

  DocId doc() const override { return block_cursor_.full_docs()[cur_]; }
  // Inside a decoded block the position moves by one; from the last slot the cursor
  // decodes the next block.
  DocId advance() override {
    if (cur_ == kCompressionBlockSize - 1) {
      cur_ = 0;
      block_cursor_.advance();
    } else {
      ++cur_;
    }
    return doc();
  }
  DocId seek(DocId target) override;
  size_t fill_buffer(DocBuffer buffer) override { return default_fill_buffer(*this, buffer); }
  uint32_t size_hint() const override { return block_cursor_.doc_freq(); }
  uint32_t count(const AliveBitSet& alive) override { return default_count(*this, alive); }
  uint32_t count_including_deleted() override { return default_count_including_deleted(*this); }
  uint32_t doc_freq() const { return block_cursor_.doc_freq(); }

  uint32_t term_freq() const override { return block_cursor_.full_freqs()[cur_]; }
  void positions_with_offset(uint32_t offset, std::vector<uint32_t>& output) override;

  // The documents from the current one to the end whose bit is set in `alive` (the cursor
  // does not move).
  uint32_t doc_freq_given_deletes(const AliveBitSet& alive) const;

  BlockSegmentPostings& block_cursor() { return block_cursor_; }
  // Gives a cursor opened in place (BlockSegmentPostings::open_into) the term's positions.
  void set_position_reader(PositionReader position_reader) { position_reader_ = std::move(position_reader); }
  const BlockSegmentPostings& block_cursor() const { return block_cursor_; }

  // The damage met in the postings or the positions, if any.
  const std::optional<SevrikError>& error() const {
    return block_cursor_.error() ? block_cursor_.error() : positions_error_;
  }

 private:
  // The empty cursor built where it stands, not moved in.
  SegmentPostings() : block_cursor_(BlockSegmentPostings::empty()) {}

  BlockSegmentPostings block_cursor_;
  size_t cur_ = 0;
  std::optional<PositionReader> position_reader_;
  std::optional<SevrikError> positions_error_;
  // Frequencies of documents 0 … summed_cur_ - 1 of the block identified by summed_block_.
  uint32_t summed_block_ = UINT32_MAX;
  size_t summed_cur_ = 0;
  uint64_t summed_freqs_ = 0;
};

}  // namespace sevrik
