// Top-k collection over scorers whose matches are candidates confirmed by a costlier test:
// a phrase (its terms' conjunction, then their positions), alone or as the disjunction of a
// phrase over two fields (the query parser's shape for a quoted text over two default
// fields).
//
// prune_candidates reports exactly the documents, scores and order the exhaustive loop
// reports — every confirmed match in increasing document order, scored as the union sums
// its members, handed to the callback when strictly above the moving threshold — but runs
// the costly test only where a document can still beat the threshold:
//   - blocks: from the smallest candidate d, a region up to the last document that the
//     current blocks of every member standing on d cover (and before any other member's
//     candidate); when those members' block bounds summed cannot beat the threshold, they
//     all move past the region without being tested;
//   - documents: the members standing on d sum their candidate bounds; only when that can
//     beat the threshold are they tested and the document scored.
// A region or a document is passed over only when its bound is at most the threshold, and
// the members' bounds are above every score they can give (margins included), so nothing
// that would have been reported is lost. With two members the sum does not depend on the
// order the union visits them in (f32 addition is commutative and the sum starts at 0.0).
//
// Thread safety: runs on the calling thread over scorers it does not own; the callback is
// called synchronously.
#pragma once

#include <span>
#include <vector>

#include "common/error.h"
#include "postings/doc_set.h"
#include "query/scorer.h"
#include "query/weight.h"

namespace sevrik {

// A scorer that can walk its candidates untested. After advance_candidate or
// seek_candidate it may stand on a document that is no match: confirm_candidate must succeed
// before score is asked for.
class CandidateScorer : public Scorer {
 public:
  // Whether the bounds below are available (scoring on, a non-negative model).
  virtual bool bounds_candidates() const = 0;
  virtual DocId advance_candidate() = 0;
  // `target` beyond the current candidate; the first candidate at or after it.
  virtual DocId seek_candidate(DocId target) = 0;
  // The test of the current candidate; true when it is a match, which score then scores.
  virtual bool confirm_candidate() = 0;
  // A score the current candidate cannot exceed, whatever the test finds.
  virtual float candidate_bound() = 0;
  // Whether block_bound and block_last_doc are available.
  virtual bool has_block_bounds() const = 0;
  // A score no candidate from the current one up to block_last_doc exceeds.
  virtual float block_bound() = 0;
  virtual DocId block_last_doc() = 0;
};

// One or two scorers, each standing on its first match (confirmed) or TERMINATED, with
// bounds_candidates. The members' damage is left for the caller to check (scorer_status).
void prune_candidates(std::span<CandidateScorer* const> members, float threshold, const PruningCallback& callback);

// Whether the optional clauses `should` (a disjunction summing its members' scores) can be
// collected by prune_candidates: one or two candidate scorers with bounds, besides empty
// scorers that met no damage.
bool candidate_members(const std::vector<ScorerPtr>& should);

// prune_candidates over the candidate scorers of `should` (candidate_members must hold).
// Fails with the first damage a member met.
Result<void> prune_candidate_union(std::vector<ScorerPtr> should, float threshold, const PruningCallback& callback);

}  // namespace sevrik
