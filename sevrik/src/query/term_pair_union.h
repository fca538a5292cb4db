// TermPairUnion: the union of two term scorers with summed scores, as a plain merge of the
// two postings lists.
//
// It yields what Union<TermScorer, SumWithCoordsCombiner> yields for the same two members —
// every document of either, once, in increasing order, scored 0.0 plus the first member's
// score plus the second's (whichever hold the document), in that order — but has no window
// bitmap or 4,096-slot table to set up. A word searched in two fields is such a pair, built
// for every word of a query in every segment, so the set-up is what a short list pays most
// for.
//
// Damage: error() gives the first member's damage, else the second's.
//
// Thread safety: belongs to one thread.
#pragma once

#include <algorithm>
#include <optional>
#include <utility>

#include "query/scorer.h"
#include "query/term_scorer.h"

namespace sevrik {

class TermPairUnion final : public Scorer {
 public:
  // Stands on the first document of either member (TERMINATED when both are exhausted).
  TermPairUnion(TermScorer first, TermScorer second) : first_(std::move(first)), second_(std::move(second)) {
    settle();
  }

  DocId advance() override {
    if (doc_ == TERMINATED) return doc_;  // the members are not moved past their ends
    if (first_.doc() == doc_) first_.advance();
    if (second_.doc() == doc_) second_.advance();
    return settle();
  }
  DocId seek(DocId target) override {
    if (doc_ >= target) return doc_;
    if (first_.doc() < target) first_.seek(target);
    if (second_.doc() < target) second_.seek(target);
    return settle();
  }
  size_t fill_buffer(DocBuffer buffer) override { return default_fill_buffer(*this, buffer); }
  DocId doc() const override { return doc_; }
  // The larger hint of the members not yet exhausted.
  uint32_t size_hint() const override {
    uint32_t hint = 0;
    if (first_.doc() != TERMINATED) hint = first_.size_hint();
    if (second_.doc() != TERMINATED) hint = std::max(hint, second_.size_hint());
    return hint;
  }
  uint32_t count(const AliveBitSet& alive) override { return default_count(*this, alive); }
  uint32_t count_including_deleted() override { return default_count_including_deleted(*this); }
  float score() override { return score_; }
  // A score no document exceeds: the members' bounds summed as their scores are.
  float upper_bound() const { return second_.upper_bound() + (first_.upper_bound() + 0.0f); }
  std::optional<SevrikError> error() const override {
    if (auto e = first_.error()) return e;
    return second_.error();
  }

 private:
  // Moves onto the smaller member document and scores it.
  DocId settle() {
    doc_ = std::min(first_.doc(), second_.doc());
    if (doc_ == TERMINATED) return doc_;
    float sum = 0.0f;
    if (first_.doc() == doc_) sum = first_.score() + sum;
    if (second_.doc() == doc_) sum = second_.score() + sum;
    score_ = sum;
    return doc_;
  }

  TermScorer first_;
  TermScorer second_;
  DocId doc_ = TERMINATED;
  float score_ = 0.0f;
};

}  // namespace sevrik
