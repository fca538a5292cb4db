// BitSetDocSet: the documents of a BitSet, in increasing order.
//
// Built over the sets that automaton, term-set and term-range weights collect; wrapped in a
// ConstScorer to give them a score. It visits only set bits: the lowest set bit inside a
// word, then a scan for the next non-zero word.
//
// Thread safety: belongs to one thread.
#pragma once

#include <cstdint>

#include "common/bit_set.h"
#include "postings/doc_set.h"

namespace sevrik {

class BitSetDocSet final : public DocSet {
 public:
  // Takes the set over and stands on its lowest member (TERMINATED when it has none).
  explicit BitSetDocSet(BitSet bitset);

  DocId advance() override;
  DocId seek(DocId target) override;
  size_t fill_buffer(DocBuffer buffer) override { return default_fill_buffer(*this, buffer); }
  DocId doc() const override { return current_doc_; }
  // The number of members.
  uint32_t size_hint() const override { return static_cast<uint32_t>(bitset_.len()); }
  uint32_t count(const AliveBitSet& alive) override { return default_count(*this, alive); }
  uint32_t count_including_deleted() override { return default_count_including_deleted(*this); }

 private:
  // The lowest bit of word_rest_, or the next non-zero word's, or TERMINATED.
  DocId next_from_rest();

  BitSet bitset_;
  uint32_t word_index_ = 0;  // the word being read
  uint64_t word_rest_ = 0;   // its bits not yet visited
  DocId current_doc_ = TERMINATED;
};

}  // namespace sevrik
