#include "postings/segment_postings.h"

namespace sevrik {

SegmentPostings::SegmentPostings(BlockSegmentPostings&& block_cursor, std::optional<PositionReader> position_reader)
    : block_cursor_(std::move(block_cursor)), position_reader_(std::move(position_reader)) {}

DocId SegmentPostings::seek(DocId target) {
  if (doc() >= target) return doc();
  block_cursor_.seek(target);
  // The number of slots below target. Slots past the block's documents hold TERMINATED,
  // which no target exceeds.
  const uint32_t* v = block_cursor_.full_docs().data();
  size_t start = 0;
  for (size_t half = kCompressionBlockSize / 2; half > 0; half /= 2) {
    start += v[start + half - 1] < target ? half : 0;
  }
  cur_ = start;
  return doc();
}

void SegmentPostings::positions_with_offset(uint32_t offset, std::vector<uint32_t>& output) {
  output.clear();
  if (!position_reader_ || block_cursor_.freq_reading_option() != FreqReadingOption::ReadFreq ||
      position_reader_->max_stream_len() == 0 || doc() == TERMINATED) {
    // No positions: not asked for, or a term written without them.
    return;
  }
  const uint32_t tf = term_freq();
  // The frequencies of the block's documents before this one, summed on from the last call
  // in the same block (blocks differ in their remaining-document counts).
  const uint32_t block_id = block_cursor_.skip_reader().remaining_docs();
  if (block_id != summed_block_ || cur_ < summed_cur_) {
    summed_block_ = block_id;
    summed_cur_ = 0;
    summed_freqs_ = 0;
  }
  const auto& freqs = block_cursor_.full_freqs();
  for (; summed_cur_ < cur_; ++summed_cur_) summed_freqs_ += freqs[summed_cur_];
  const uint64_t start = block_cursor_.position_offset() + summed_freqs_;
  if (start > position_reader_->max_stream_len() || tf > position_reader_->max_stream_len() - start) {
    positions_error_ = SevrikError::data_corruption("positions list: read beyond the stream");
    return;
  }
  output.resize(tf);
  if (auto r = position_reader_->read(start, output); !r) {
    positions_error_ = r.error();
    output.clear();
    return;
  }
  uint32_t position = offset;
  for (uint32_t& delta : output) {
    position += delta;
    delta = position;
  }
}

uint32_t SegmentPostings::doc_freq_given_deletes(const AliveBitSet& alive) const {
  BlockSegmentPostings cursor = block_cursor_;
  size_t i = cur_;
  uint32_t count = 0;
  while (cursor.full_docs()[i] != TERMINATED) {
    const size_t len = cursor.block_len();
    for (; i < len; ++i) count += alive.is_alive(cursor.doc(i)) ? 1 : 0;
    cursor.advance();
    i = 0;
  }
  return count;
}

}  // namespace sevrik
