// Bm25StatisticsProvider: the whole-index statistics BM25 is computed from.
//
// The searcher implements it by summing over its segments; deleted documents are counted
// on every side, so a term's document frequency never exceeds the document count.
//
// Results: each operation returns its count or the engine error that kept it from reading
// it (typically an I/O failure opening a field's inverted index).
//
// Thread safety: implementations may be called from any thread.
#pragma once

#include <cstdint>

#include "common/error.h"
#include "schema/field_type.h"
#include "schema/term.h"

namespace sevrik {

class Bm25StatisticsProvider {
 public:
  virtual ~Bm25StatisticsProvider() = default;

  // The tokens indexed in `field` over all segments.
  virtual Result<uint64_t> total_num_tokens(Field field) const = 0;
  // The documents over all segments (the sum of their max docs).
  virtual Result<uint64_t> total_num_docs() const = 0;
  // The documents that contain `term` over all segments.
  virtual Result<uint64_t> doc_freq(const Term& term) const = 0;
};

}  // namespace sevrik
