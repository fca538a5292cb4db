// RequiredOptionalScorer: the pairing of a boolean query's required part (its must
// clauses) with its optional part (its should clauses). The required scorer decides which
// documents match; the optional one only adds to the score of the documents it holds too.
//
// The optional scorer moves only when a score is asked for, and only forward; the score
// is cached per document, so asking twice does not move it again. With the summing
// combiner the score is (0.0 + required) + optional where the optional scorer holds the
// document, else 0.0 + required; with the do-nothing combiner it is 1.0 (the optional
// scorer is still moved).
//
// Thread safety: belongs to one thread.
#pragma once

#include <optional>

#include "query/score_combiner.h"
#include "query/scorer.h"

namespace sevrik {

template <class Combiner>
class RequiredOptionalScorer final : public Scorer {
 public:
  RequiredOptionalScorer(ScorerPtr required, ScorerPtr optional, Combiner combiner = Combiner())
      : required_(std::move(required)), optional_(std::move(optional)), combiner_(combiner) {}

  DocId advance() override {
    cached_score_.reset();
    return required_->advance();
  }
  DocId seek(DocId target) override {
    cached_score_.reset();
    return required_->seek(target);
  }
  size_t fill_buffer(DocBuffer buffer) override { return default_fill_buffer(*this, buffer); }
  DocId doc() const override { return required_->doc(); }
  uint32_t size_hint() const override { return required_->size_hint(); }
  uint32_t count(const AliveBitSet& alive) override { return default_count(*this, alive); }
  uint32_t count_including_deleted() override { return default_count_including_deleted(*this); }

  float score() override {
    if (cached_score_) return *cached_score_;
    const DocId doc = required_->doc();
    Combiner combiner = combiner_;
    combiner.update(*required_);
    if (optional_->doc() <= doc && optional_->seek(doc) == doc) combiner.update(*optional_);
    cached_score_ = combiner.score();
    return *cached_score_;
  }

  std::optional<SevrikError> error() const override {
    if (auto e = required_->error()) return e;
    return optional_->error();
  }

 private:
  ScorerPtr required_;
  ScorerPtr optional_;
  Combiner combiner_;  // the factory's value; each document starts from a copy
  std::optional<float> cached_score_;
};

}  // namespace sevrik
