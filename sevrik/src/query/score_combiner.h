// Score combiners: how a union (and the required/optional pairing of the boolean weight)
// turns the scores of the members that hold a document into one score.
//
//   SumWithCoordsCombiner  starts at 0.0; update adds the member's score: sum = score + sum
//   DoNothingCombiner      never asks a member for its score; its score is 1.0
//
// A combiner is a small value: `update` (member on the document), `clear`, `score`.
// `kScores` tells the union whether it needs a table of per-document combiners at all
// (the do-nothing combiner needs none).
//
// Thread safety: plain values, used by one thread.
#pragma once

#include "query/scorer.h"

namespace sevrik {

class SumWithCoordsCombiner {
 public:
  static constexpr bool kScores = true;

  template <class S>
  void update(S& member) {
    sum_ = member.score() + sum_;
  }
  void clear() { sum_ = 0.0f; }
  float score() const { return sum_; }

 private:
  float sum_ = 0.0f;
};

class DoNothingCombiner {
 public:
  static constexpr bool kScores = false;

  template <class S>
  void update(S&) {}
  void clear() {}
  float score() const { return 1.0f; }
};

}  // namespace sevrik
