// EmptyScorer: the scorer of no documents. It stands on TERMINATED from the start, scores
// 0.0 and counts 0. One that stands for members found damaged and exhausted while it was
// being built carries their first error.
//
// Thread safety: holds nothing.
#pragma once

#include "query/scorer.h"

namespace sevrik {

class EmptyScorer final : public Scorer {
 public:
  EmptyScorer() = default;
  explicit EmptyScorer(std::optional<SevrikError> error) : error_(std::move(error)) {}

  DocId advance() override { return TERMINATED; }
  DocId seek(DocId) override { return TERMINATED; }
  size_t fill_buffer(DocBuffer) override { return 0; }
  DocId doc() const override { return TERMINATED; }
  uint32_t size_hint() const override { return 0; }
  uint32_t count(const AliveBitSet&) override { return 0; }
  uint32_t count_including_deleted() override { return 0; }
  float score() override { return 0.0f; }
  std::optional<SevrikError> error() const override { return error_; }

 private:
  std::optional<SevrikError> error_;
};

}  // namespace sevrik
