// Postings: a document set that also knows, for its current document, how often the term
// occurs in it and at which positions.
//
// Thread safety: a postings cursor belongs to one thread.
#pragma once

#include <cstdint>
#include <vector>

#include "postings/doc_set.h"

namespace sevrik {

class Postings : public DocSet {
 public:
  // The number of occurrences of the term in the current document (1 when frequencies are
  // not read).
  virtual uint32_t term_freq() const = 0;
  // Replaces `output` with the positions of the term in the current document, each plus
  // `offset`, in increasing order; empty when positions are not read.
  virtual void positions_with_offset(uint32_t offset, std::vector<uint32_t>& output) = 0;
  void positions(std::vector<uint32_t>& output) { positions_with_offset(0, output); }
};

}  // namespace sevrik
