// EmptyScorer: the scorer of no documents. It stands on TERMINATED from the start, scores
// 0.0 and counts 0.
//
// Thread safety: holds nothing.
#pragma once

#include "query/scorer.h"

namespace sevrik {

class EmptyScorer final : public Scorer {
 public:
  DocId advance() override { return TERMINATED; }
  DocId seek(DocId) override { return TERMINATED; }
  size_t fill_buffer(DocBuffer) override { return 0; }
  DocId doc() const override { return TERMINATED; }
  uint32_t size_hint() const override { return 0; }
  uint32_t count(const AliveBitSet&) override { return 0; }
  uint32_t count_including_deleted() override { return 0; }
  float score() override { return 0.0f; }
};

}  // namespace sevrik
