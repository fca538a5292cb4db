#include "query/boolean_query/block_wand.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "query/score_bound.h"
#include "query/score_combiner.h"
#include "query/term_pair_union.h"
#include "query/union.h"

namespace sevrik {
namespace {

// Block bounds are upper bounds only for a model whose weight is not negative: a negative
// boost turns the best-scoring occurrence of a block into its worst. Such scorers are
// scored exhaustively instead (NaN bounds too: nothing can be shown to be skippable).
bool bounds_hold(const TermScorer& scorer) { return scorer.upper_bound() >= 0.0f; }

// One term scorer of the working list, with its upper bound computed once and its position
// among the union's members.
struct Entry {
  TermScorer* scorer;
  float bound;
  uint32_t member;
  DocId doc() const { return scorer->doc(); }
};

// Stable insertion sort by current document (lists are as long as a query's should terms).
void sort_by_doc(std::vector<Entry>& entries) {
  for (size_t i = 1; i < entries.size(); ++i) {
    for (size_t j = i; j > 0 && entries[j].doc() < entries[j - 1].doc(); --j) std::swap(entries[j], entries[j - 1]);
  }
}

// Moves the entry at `i` forward past the entries standing on smaller documents.
void restore_order(std::vector<Entry>& entries, size_t i) {
  for (; i + 1 < entries.size() && entries[i + 1].doc() < entries[i].doc(); ++i) std::swap(entries[i], entries[i + 1]);
}

// The blocks under the pivot cannot beat the threshold: moves the group's entry with the
// largest bound to the earliest document where a block bound of the group, or a later
// entry, can change that, and never past `horizon`.
void advance_one(std::vector<Entry>& entries, size_t n, DocId horizon) {
  size_t chosen = n - 1;
  float best = entries[chosen].bound;
  DocId target = entries[chosen].scorer->block_last_doc();
  for (size_t k = n - 1; k-- > 0;) {
    target = std::min(target, entries[k].scorer->block_last_doc());
    if (entries[k].bound > best) {
      best = entries[k].bound;
      chosen = k;
    }
  }
  if (target != TERMINATED) target += 1;
  for (size_t k = n; k < entries.size(); ++k) target = std::min(target, entries[k].doc());
  entries[chosen].scorer->seek(std::min(target, horizon));
  restore_order(entries, chosen);
}

void remove_entry(std::vector<Entry>& entries, size_t k) {
  entries[k] = entries.back();
  entries.pop_back();
}

}  // namespace

void block_wand_single_scorer(TermScorer& scorer, float threshold, const PruningCallback& callback) {
  if (!bounds_hold(scorer)) return for_each_pruning_scorer(scorer, threshold, callback);
  DocId doc = scorer.doc();
  for (;;) {
    // Skip the blocks that cannot beat the threshold, looking only at their skip entries.
    while (scorer.block_max_score() < threshold) {
      const DocId last = scorer.block_last_doc();
      if (last == TERMINATED) return;
      doc = last + 1;
      scorer.shallow_seek(doc);
    }
    // Decode the block and score its documents from `doc` on.
    doc = scorer.seek(doc);
    if (doc == TERMINATED) return;
    for (;;) {
      const float score = scorer.score();
      if (score > threshold) threshold = callback(doc, score);
      if (doc == scorer.block_last_doc()) break;
      doc = scorer.advance();
      if (doc == TERMINATED) return;
    }
    doc = doc + 1;
    scorer.shallow_seek(doc);
  }
}

namespace {

// The union's visiting order (query/union.h), window by window: the members by position, a
// member that runs out in a window replaced by the last one, which is visited next. It
// fixes the order in which a document's term scores are added; the windows begin where the
// union's do, so the terms must not be moved past the end of a window before the next one
// is begun (its start is the smallest first document past that end).
class VisitOrder {
 public:
  // The members not exhausted already (`live` of them), in their order.
  VisitOrder(const std::vector<TermScorer>& scorers, size_t live) : scorers_(scorers) {
    if (live <= 2) return;  // no window is ever kept
    rank_.resize(scorers.size());
    order_.reserve(live);
    for (uint32_t i = 0; i < scorers.size(); ++i) {
      if (scorers[i].doc() != TERMINATED) order_.push_back(i);
    }
  }

  // Begins the window at `start`, the smallest current document of the members left;
  // returns its end. Two members or fewer add up the same in either order: then no window
  // is kept any more and TERMINATED is returned.
  DocId begin_window(DocId start) {
    if (order_.size() <= 2) return TERMINATED;
    const DocId horizon = start + kUnionWindowLen;
    uint32_t position = 0;
    for (size_t i = 0; i < order_.size();) {
      const uint32_t member = order_[i];
      rank_[member] = position++;
      if (TermPairUnion::reaches(scorers_[member], horizon)) {
        ++i;
      } else {
        order_[i] = order_.back();
        order_.pop_back();
      }
    }
    return horizon;
  }

  // The member's place in the current window's visit.
  uint32_t rank(uint32_t member) const { return rank_[member]; }

 private:
  const std::vector<TermScorer>& scorers_;
  std::vector<uint32_t> order_;  // the members left, by position
  std::vector<uint32_t> rank_;   // by member
};

// Weak AND over `entries` (sorted by document), which point into `scorers`. kOrdered: three
// terms or more, whose scores are added in the union's visiting order and whose bound sums
// are compared with the margin; otherwise two, whose scores add up the same in either order
// and to no more than their bounds do.
template <bool kOrdered>
void weak_and(std::vector<TermScorer>& scorers, std::vector<Entry>& entries, float threshold,
              const PruningCallback& callback) {
  const auto can_beat = [&](float bound) {
    if constexpr (kOrdered) {
      return bound * kScoreBoundMargin > threshold;
    } else {
      return bound > threshold;
    }
  };
  VisitOrder visit(scorers, kOrdered ? entries.size() : 0);
  // The end of the union's current window (TERMINATED: no window is kept).
  DocId horizon = visit.begin_window(entries.front().doc());
  std::vector<std::pair<uint32_t, float>> by_rank;  // a document's term scores by rank

  for (;;) {
    // The pivot: the first entry at which the bounds summed so far beat the threshold.
    float bound_sum = 0.0f;
    size_t p = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
      bound_sum = bound_sum + entries[i].bound;
      if (can_beat(bound_sum)) {
        p = i;
        break;
      }
    }
    if (p == entries.size()) return;
    const DocId pivot_doc = entries[p].doc();
    if (pivot_doc == TERMINATED) return;
    if (kOrdered && pivot_doc >= horizon) {
      // Nothing before the pivot can beat the threshold: the next window of the union
      // begins at the terms' first documents past this one.
      for (Entry& e : entries) {
        if (e.doc() < horizon) e.scorer->seek(horizon);
      }
      sort_by_doc(entries);
      if (entries.front().doc() == TERMINATED) return;
      horizon = visit.begin_window(entries.front().doc());
      continue;
    }
    size_t n = p + 1;
    while (n < entries.size() && entries[n].doc() == pivot_doc) ++n;

    // The block bounds of the group at the pivot.
    float block_sum = 0.0f;
    for (size_t k = 0; k < n; ++k) {
      entries[k].scorer->shallow_seek(pivot_doc);
      block_sum = block_sum + entries[k].scorer->block_max_score();
    }
    if (!can_beat(block_sum)) {
      advance_one(entries, n, horizon);
      continue;
    }

    // Bring the entries before the pivot onto the pivot document.
    bool aligned = true;
    for (size_t k = p; k-- > 0;) {
      const DocId d = entries[k].scorer->seek(pivot_doc);
      if (d != pivot_doc) {
        if (d == TERMINATED) remove_entry(entries, k);
        if (k < entries.size()) restore_order(entries, k);
        aligned = false;
        break;
      }
    }
    if (!aligned) continue;

    // The document's score as the union sums it: 0.0, plus each term's score in the
    // window's visiting order (any order gives the same sum for two terms).
    float score = 0.0f;
    if (!kOrdered || n <= 2) {
      for (size_t k = 0; k < n; ++k) score = entries[k].scorer->score() + score;
    } else {
      by_rank.clear();
      for (size_t k = 0; k < n; ++k) by_rank.emplace_back(visit.rank(entries[k].member), entries[k].scorer->score());
      for (size_t i = 1; i < n; ++i) {
        for (size_t j = i; j > 0 && by_rank[j].first < by_rank[j - 1].first; --j) std::swap(by_rank[j], by_rank[j - 1]);
      }
      for (const auto& [rank, s] : by_rank) score = s + score;
    }
    if (score > threshold) threshold = callback(pivot_doc, score);

    for (size_t k = 0; k < n; ++k) entries[k].scorer->advance();
    for (size_t k = 0; k < entries.size();) {
      if (entries[k].doc() == TERMINATED) {
        remove_entry(entries, k);
      } else {
        ++k;
      }
    }
    if (entries.empty()) return;
    if (entries.size() >= 2) sort_by_doc(entries);
  }
}

}  // namespace

Result<void> block_wand(std::vector<TermScorer> scorers, float threshold, const PruningCallback& callback) {
  if (scorers.empty()) return {};
  if (!std::all_of(scorers.begin(), scorers.end(), bounds_hold)) {
    Union<TermScorer, SumWithCoordsCombiner> all(std::move(scorers));
    for_each_pruning_scorer(all, threshold, callback);
    return scorer_status(all);
  }
  std::vector<Entry> entries;
  entries.reserve(scorers.size());
  for (uint32_t i = 0; i < scorers.size(); ++i) {
    if (scorers[i].doc() != TERMINATED) entries.push_back({&scorers[i], scorers[i].upper_bound(), i});
  }
  sort_by_doc(entries);
  if (entries.size() > 2) {
    weak_and<true>(scorers, entries, threshold, callback);
  } else if (!entries.empty()) {
    weak_and<false>(scorers, entries, threshold, callback);
  }
  for (const TermScorer& s : scorers) {
    if (auto status = scorer_status(s); !status) return status;
  }
  return {};
}

}  // namespace sevrik
