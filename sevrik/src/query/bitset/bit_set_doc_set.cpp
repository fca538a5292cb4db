/*
 * Walks a bitset with a cursor made of a word index, that word's unvisited bits and the current
 * document.
 */
#include "query/bitset/bit_set_doc_set.h"

#include <bit>

namespace sevrik {

BitSetDocSet::BitSetDocSet(BitSet bitset) : bitset_(std::move(bitset)) {
  // A set of max value 0 has no words: it is exhausted from the start.
  word_rest_ = bitset_.num_words() > 0 ? bitset_.tinyset(0) : 0;
  if (bitset_.num_words() > 0) {
    current_doc_ = next_from_rest();
  }
}

DocId BitSetDocSet::next_from_rest() {
  if (word_rest_ == 0) {
    const auto next = bitset_.first_non_empty_bucket(word_index_ + 1);
    if (!next) return TERMINATED;
    word_index_ = *next;
    word_rest_ = bitset_.tinyset(word_index_);
  }
  const auto bit = static_cast<uint32_t>(std::countr_zero(word_rest_));
  // Clears the lowest set bit: in word 1, bits 0b1100 yield document 66 and leave 0b1000.
  word_rest_ &= word_rest_ - 1;
  return word_index_ * 64 + bit;
}

DocId BitSetDocSet::advance() {
  if (current_doc_ == TERMINATED) return TERMINATED;
  current_doc_ = next_from_rest();
  return current_doc_;
}

DocId BitSetDocSet::seek(DocId target) {
  if (target >= bitset_.max_value()) {
    current_doc_ = TERMINATED;
    return current_doc_;
  }
  const uint32_t t = target / 64;
  // Reloading the current word would bring back visited bits, so only later words are jumped to.
  if (t <= word_index_) return default_seek(*this, target);
  word_index_ = t;
  // Target 70 is bit 6 of word 1, so the mask drops bits 0 to 5.
  word_rest_ = bitset_.tinyset(t) & (~uint64_t{0} << (target % 64));
  current_doc_ = next_from_rest();
  return current_doc_;
}

}  // namespace sevrik
