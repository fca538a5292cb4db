#include "query/candidate_pruning.h"

#include <algorithm>
#include <array>

#include "query/empty_scorer.h"

namespace sevrik {
namespace {

// A member of the walk: `matched` when its current document was tested and is a match (a
// member starts standing on a match).
struct Walker {
  CandidateScorer* scorer;
  bool matched;
  DocId current;  // the scorer's current document
  DocId doc() const { return current; }
};

}  // namespace

void prune_candidates(std::span<CandidateScorer* const> members, float threshold, const PruningCallback& callback) {
  std::array<Walker, 2> storage{};
  size_t live = 0;
  bool blocks = true;
  for (CandidateScorer* scorer : members) {
    blocks = blocks && scorer->has_block_bounds();
    if (scorer->doc() != TERMINATED) storage[live++] = Walker{scorer, true, scorer->doc()};
  }
  std::span<Walker> walkers(storage.data(), live);
  // The region [.., region_last] was found able to beat the threshold; checked again past it.
  DocId region_last = 0;
  bool region_checked = false;
  while (!walkers.empty()) {
    DocId d = TERMINATED;
    for (const Walker& w : walkers) d = std::min(d, w.doc());

    // Scores are not negative: below 0 every candidate can beat the threshold (a collector
    // not yet full), and neither bound is worth computing.
    const bool bounded = threshold >= 0.0f;
    if (bounded && blocks && (!region_checked || d > region_last)) {
      float bound = 0.0f;
      DocId last = TERMINATED;
      for (Walker& w : walkers) {
        if (w.doc() == d) {
          // The block bound covers the member's every candidate of the block, d included.
          bound = bound + w.scorer->block_bound();
          last = std::min(last, w.scorer->block_last_doc());
        } else {
          last = std::min(last, w.doc() - 1);
        }
      }
      if (bound <= threshold) {
        if (last == TERMINATED) return;
        const DocId target = last + 1;
        size_t kept = 0;
        for (Walker& w : walkers) {
          if (w.doc() < target) {
            w.matched = false;
            w.current = w.scorer->seek_candidate(target);
            if (w.current == TERMINATED) continue;
          }
          walkers[kept++] = w;
        }
        walkers = walkers.first(kept);
        region_checked = false;
        continue;
      }
      region_last = last;
      region_checked = true;
    }

    float bound = 0.0f;
    if (bounded) {
      for (Walker& w : walkers) {
        if (w.doc() == d) bound = bound + (w.matched ? w.scorer->score() : w.scorer->candidate_bound());
      }
    }
    if (!bounded || bound > threshold) {
      bool any = false;
      float score = 0.0f;
      for (Walker& w : walkers) {
        if (w.doc() != d) continue;
        if (!w.matched) w.matched = w.scorer->confirm_candidate();
        if (w.matched) {
          any = true;
          score = w.scorer->score() + score;
        }
      }
      if (any && score > threshold) threshold = callback(d, score);
    }
    size_t kept = 0;
    for (Walker& w : walkers) {
      if (w.doc() == d) {
        w.matched = false;
        w.current = w.scorer->advance_candidate();
        if (w.current == TERMINATED) continue;
      }
      walkers[kept++] = w;
    }
    walkers = walkers.first(kept);
  }
}

bool candidate_members(const std::vector<ScorerPtr>& should) {
  size_t candidates = 0;
  for (const ScorerPtr& s : should) {
    if (const auto* member = dynamic_cast<const CandidateScorer*>(s.get())) {
      if (!member->bounds_candidates()) return false;
      ++candidates;
    } else if (const auto* empty = dynamic_cast<const EmptyScorer*>(s.get())) {
      if (empty->error()) return false;
    } else {
      return false;
    }
  }
  return candidates >= 1 && candidates <= 2;
}

Result<void> prune_candidate_union(std::vector<ScorerPtr> should, float threshold, const PruningCallback& callback) {
  std::vector<CandidateScorer*> members;
  for (ScorerPtr& s : should) {
    if (auto* member = dynamic_cast<CandidateScorer*>(s.get())) members.push_back(member);
  }
  prune_candidates(members, threshold, callback);
  for (const CandidateScorer* member : members) {
    if (auto status = scorer_status(*member); !status) return status;
  }
  return {};
}

}  // namespace sevrik
