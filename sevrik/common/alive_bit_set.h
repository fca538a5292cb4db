// AliveBitSet: the documents of a segment that are not deleted, read from the segment's
// `.del` file (format in bit_set.h; a set bit means alive). The number of alive documents
// is counted once when the set is opened.
//
// Thread safety: immutable; may be read from any number of threads.
#pragma once

#include <cstdint>
#include <vector>

#include "common/bit_set.h"

namespace sevrik {

class AliveBitSet {
 public:
  // Opens the bytes of a `.del` file. Fails with DataCorruption when they are not a
  // well-formed bit set (see ReadOnlyBitSet::open).
  static Result<AliveBitSet> open(SharedBytes del_bytes);
  // Serialises `alive` and opens the result (for writers and tests).
  static AliveBitSet from_bit_set(const BitSet& alive);

  // Whether `doc` is alive; ids at or above num_docs() are not.
  bool is_alive(uint32_t doc) const { return bits_.contains(doc); }
  bool is_deleted(uint32_t doc) const { return !is_alive(doc); }
  uint32_t num_alive_docs() const { return num_alive_; }
  // The number of documents covered (the set's max_value).
  uint32_t num_docs() const { return bits_.max_value(); }
  // The alive ids in increasing order (the range borrows this set).
  SetBits<LeWordBytes> iter() const { return bits_.iter(); }
  // Visits the alive ids in increasing order.
  template <typename F>
  void for_each_alive(F&& f) const {
    bits_.for_each(std::forward<F>(f));
  }
  std::vector<uint32_t> alive_docs() const { return bits_.members(); }
  const ReadOnlyBitSet& bit_set() const { return bits_; }

 private:
  explicit AliveBitSet(ReadOnlyBitSet bits);
  friend Result<AliveBitSet> intersect_alive_bitsets(const AliveBitSet&, const AliveBitSet&);

  ReadOnlyBitSet bits_;
  uint32_t num_alive_ = 0;
};

// Documents alive in both sets; InvalidArgument when they cover different numbers of
// documents.
Result<AliveBitSet> intersect_alive_bitsets(const AliveBitSet& a, const AliveBitSet& b);

}  // namespace sevrik
