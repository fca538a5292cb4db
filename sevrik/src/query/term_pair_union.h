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
// Its size_hint is the Union's too, since an intersection orders its members by hint and
// that order fixes the order in which their scores are added. The Union fills windows of
// 4,096 documents eagerly and drops a member once the member has no document at or after
// the end of the current window; the pair follows the same windows (one starts at the
// first document delivered at or past the end of the previous one) and, when asked, looks
// ahead on a copy of a member whose current block ends inside the window.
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
#include "query/union.h"

namespace sevrik {

class TermPairUnion final : public Scorer {
 public:
  // Stands on the first document of either member (TERMINATED when both are exhausted).
  // The members are taken by reference to be moved from, once: they are large.
  TermPairUnion(TermScorer&& first, TermScorer&& second) : first_(std::move(first)), second_(std::move(second)) {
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
  // The larger hint of the members that still have a document at or after the end of the
  // current window (the Union's remaining members).
  uint32_t size_hint() const override {
    if (doc_ == TERMINATED) return 0;
    if (checked_window_end_ != window_end_) {
      if (!dropped_[0]) dropped_[0] = !reaches(first_, window_end_);
      if (!dropped_[1]) dropped_[1] = !reaches(second_, window_end_);
      checked_window_end_ = window_end_;
    }
    uint32_t hint = 0;
    if (!dropped_[0]) hint = first_.size_hint();
    if (!dropped_[1]) hint = std::max(hint, second_.size_hint());
    return hint;
  }
  uint32_t count(const AliveBitSet& alive) override { return default_count(*this, alive); }
  uint32_t count_including_deleted() override { return default_count_including_deleted(*this); }
  float score() override { return score_; }
  // A score no document exceeds: the members' bounds summed as their scores are.
  float upper_bound() const { return second_.upper_bound() + (first_.upper_bound() + 0.0f); }
  // A score no document from `first` through `last` exceeds, summed the same way.
  float max_score_between(DocId first, DocId last) {
    return second_.max_score_between(first, last) + (first_.max_score_between(first, last) + 0.0f);
  }
  // The members, for a loop that drives them directly; the pair itself is then not moved
  // or scored again (error() still answers).
  TermScorer& first() { return first_; }
  TermScorer& second() { return second_; }
  const TermScorer& first() const { return first_; }
  const TermScorer& second() const { return second_; }
  std::optional<SevrikError> error() const override {
    if (auto e = first_.error()) return e;
    return second_.error();
  }

  // Whether `member` has a document at or after `target`. The skip data answers when the
  // current block ends there; otherwise a copy seeks.
  static bool reaches(const TermScorer& member, DocId target) {
    const DocId doc = member.doc();
    if (doc == TERMINATED) return false;
    if (doc >= target) return true;
    const DocId block_last = member.block_last_doc();
    if (block_last != TERMINATED && block_last >= target) return true;
    TermScorer ahead = member;
    return ahead.seek(target) != TERMINATED;
  }

 private:

  // Moves onto the smaller member document and scores it.
  DocId settle() {
    doc_ = std::min(first_.doc(), second_.doc());
    if (doc_ == TERMINATED) return doc_;
    if (doc_ >= window_end_) window_end_ = doc_ + kUnionWindowLen;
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
  DocId window_end_ = 0;  // the end of the Union's current window, past doc_
  // Members the Union would have dropped, as last checked (for the window ending at
  // checked_window_end_; 0 before the first check). A dropped member stays dropped.
  mutable bool dropped_[2] = {false, false};
  mutable DocId checked_window_end_ = 0;
};

}  // namespace sevrik
