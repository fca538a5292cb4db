// ConstScorer: a document set of any kind given one constant score. The damage the inner
// set met (when its kind can meet any) is the scorer's own.
//
// The inner set is held by value, so the scorer's loops run the inner type's own movement
// with direct calls. Used over BitSetDocSet (automaton, term-set and term-range weights)
// and over the fast-field range document sets.
//
// Thread safety: belongs to one thread.
#pragma once

#include <utility>

#include "query/scorer.h"

namespace sevrik {

template <class Inner>
class ConstScorer final : public Scorer {
 public:
  ConstScorer(Inner inner, float constant_score) : inner_(std::move(inner)), constant_score_(constant_score) {}

  DocId advance() override { return inner_.advance(); }
  DocId seek(DocId target) override { return inner_.seek(target); }
  size_t fill_buffer(DocBuffer buffer) override { return inner_.fill_buffer(buffer); }
  DocId doc() const override { return inner_.doc(); }
  uint32_t size_hint() const override { return inner_.size_hint(); }
  uint32_t count(const AliveBitSet& alive) override { return default_count(*this, alive); }
  uint32_t count_including_deleted() override { return default_count_including_deleted(*this); }
  float score() override { return constant_score_; }
  std::optional<SevrikError> error() const override { return inner_error(inner_); }

  const Inner& inner() const { return inner_; }

 private:
  Inner inner_;
  float constant_score_;
};

}  // namespace sevrik
