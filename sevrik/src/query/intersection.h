// Intersection: the documents every member yields, scored by the sum of the members'
// scores. Built for the required clauses of a boolean query (intersect_scorers) and for the
// terms of a phrase.
//
// It moves by leapfrogging: the member with the fewest documents (`left`) proposes a
// candidate, the others seek to it, and whoever overshoots proposes the next one; members
// are therefore ordered by size_hint (stable) when it is built. Their own `seek` (postings
// skip lists) does the skipping.
//
// Kinds: `left` and `right` held as Lead values — TermScorer values held directly when the
// two rarest members are term scorers, so that the hot steps of `advance` make no call
// through the interface; ScorerPtr otherwise; the phrase scorer's per-term postings — and
// the other members as Other values.
//
// Score: (left + right) + S, S the others' scores summed in order from −0.0 (−0.0 leaves
// the two-member sum unchanged); 0.0 when the members are document sets without scores.
//
// Thread safety: belongs to one thread.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "query/member.h"
#include "query/scorer.h"

namespace sevrik {

// Seeks every document set of `sets` (none behind the target) to the first document they
// all hold and returns it; TERMINATED when one runs out. `size` sets reached through
// `at(i)`, in order: the largest current document is the first candidate; a set that
// overshoots it makes the overshoot the candidate and starts the round again.
template <class At>
DocId align_to_common_doc(size_t size, At&& at) {
  DocId candidate = 0;
  for (size_t i = 0; i < size; ++i) candidate = std::max(candidate, at(i).doc());
  for (size_t i = 0; i < size;) {
    const DocId d = at(i).seek(candidate);
    if (d > candidate) {
      candidate = d;
      i = 0;
    } else {
      ++i;
    }
  }
  return candidate;
}

template <class Lead, class Other = Lead>
class Intersection final : public Scorer {
 public:
  // From members already standing on a common document (intersect_scorers): `left` the
  // rarest, `right` the next, `others` the rest by increasing size_hint.
  Intersection(Lead left, Lead right, std::vector<Other> others)
      : left_(std::move(left)), right_(std::move(right)), others_(std::move(others)) {}

  // From at least two document sets of one kind (the phrase scorer's use): ordered by
  // size_hint (stable) and aligned on their first common document, TERMINATED when there
  // is none. Fewer than two is a programming error and stops the process.
  static Intersection build(std::vector<Lead> sets)
    requires std::is_same_v<Lead, Other>
  {
    if (sets.size() < 2) {
      std::fputs("assertion failed: num_docsets >= 2\n", stderr);
      std::abort();
    }
    std::stable_sort(sets.begin(), sets.end(),
                     [](const Lead& a, const Lead& b) { return deref(a).size_hint() < deref(b).size_hint(); });
    align_to_common_doc(sets.size(), [&](size_t i) -> auto& { return deref(sets[i]); });
    Lead left = std::move(sets[0]);
    Lead right = std::move(sets[1]);
    sets.erase(sets.begin(), sets.begin() + 2);
    return Intersection(std::move(left), std::move(right), std::move(sets));
  }

  DocId advance() override {
    auto& left = deref(left_);
    auto& right = deref(right_);
    DocId candidate = left.advance();
    for (;;) {
      for (;;) {
        const DocId r = right.seek(candidate);
        candidate = left.seek(r);
        if (candidate == r) break;
      }
      bool aligned = true;
      for (Other& other : others_) {
        const DocId s = deref(other).seek(candidate);
        if (s > candidate) {
          candidate = left.seek(s);
          aligned = false;
          break;
        }
      }
      if (aligned) return candidate;
    }
  }

  DocId seek(DocId target) override {
    deref(left_).seek(target);
    return align_to_common_doc(2 + others_.size(), [&](size_t i) -> DocSet& {
      if (i == 0) return deref(left_);
      if (i == 1) return deref(right_);
      return deref(others_[i - 2]);
    });
  }

  size_t fill_buffer(DocBuffer buffer) override { return default_fill_buffer(*this, buffer); }
  DocId doc() const override { return deref(left_).doc(); }
  uint32_t size_hint() const override { return deref(left_).size_hint(); }
  uint32_t count(const AliveBitSet& alive) override { return default_count(*this, alive); }
  uint32_t count_including_deleted() override { return default_count_including_deleted(*this); }

  // Members that are plain document sets (the phrase scorer's postings) have no score: the
  // intersection of them scores 0.0, and the phrase scorer computes its own.
  float score() override {
    if constexpr (requires(Lead& lead, Other& other) {
                    deref(lead).score();
                    deref(other).score();
                  }) {
      float others = -0.0f;
      for (Other& other : others_) others = others + deref(other).score();
      return (deref(left_).score() + deref(right_).score()) + others;
    } else {
      return 0.0f;
    }
  }

  std::optional<SevrikError> error() const override {
    if (auto e = deref(left_).error()) return e;
    if (auto e = deref(right_).error()) return e;
    for (const Other& other : others_) {
      if (auto e = deref(other).error()) return e;
    }
    return std::nullopt;
  }

  Lead& left() { return left_; }
  Lead& right() { return right_; }
  std::vector<Other>& others() { return others_; }

 private:
  Lead left_;
  Lead right_;
  std::vector<Other> others_;
};

// The intersection of `members`, as the boolean weight builds it for required clauses: the
// empty scorer for none, the member itself for one, the empty scorer when they share no
// document, otherwise an Intersection standing on their first common document (holding the
// two rarest directly when both are term scorers).
ScorerPtr intersect_scorers(std::vector<ScorerPtr> members);

}  // namespace sevrik
