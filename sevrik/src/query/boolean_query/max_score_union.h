// Top-k collection over the union of per-word scorers, pruned by their score bounds.
//
// The query parser turns each word into a disjunction over its default fields (a
// TermPairUnion for two fields) and joins the words in an outer disjunction; these members
// are not term scorers, so block_wand does not apply to them. This loop collects the same
// documents with the same scores as Union<ScorerPtr, SumWithCoordsCombiner> walked
// exhaustively, but scores only the documents that can beat the threshold.
//
// It walks the union's own windows of kUnionWindowLen document ids, starting each at the
// smallest current member document, and keeps the union's member order (a member that runs
// out in a window is replaced by the last one, which is visited next; which members run out
// is known when the window begins, from their terms' skip data). Bounds are taken per
// term, not per member: a word over two fields is a short title list of high scores and a
// long body list of low ones, and only the title list need be read whole. Each window is
// cut in ranges; in each range, with the threshold as it stands when the range begins:
//   - each term's bound over the range: the smaller of its upper bound and the block-max
//     bounds of its blocks that reach into the range (a term with no document there is left
//     out);
//   - terms sorted by that bound; the longest prefix whose bounds summed cannot beat the
//     threshold are the optional terms, the rest the essential ones (none: the range is
//     skipped);
//   - the essential terms are read whole over the range: only their documents can beat
//     the threshold; but when the essential terms' bounds summed cannot beat it either, a
//     document must hold an optional term too, and the side with fewer documents (by their
//     document frequencies) is read instead;
//   - the other terms are sought to those candidates, largest bound first, and a
//     candidate is dropped once its scores so far plus the bounds left cannot beat it;
//   - each surviving candidate whose scores summed in any order can beat the threshold
//     (with the margin) has its score summed as the union sums it — 0.0, plus each
//     member's score in the union's visiting order, a pair's score being 0.0 plus its
//     first term's plus its second's — and is reported in document order when it is
//     strictly above the current threshold.
// At the end of the window every term stands on its first document past it, as in the
// union.
// Bounds are compared with a relative margin, so that a sum taken in another order cannot
// slip past them by a rounding.
//
// Members: TermScorer and TermPairUnion (whose terms it drives directly), each term reading
// frequencies with a bound that holds (not negative; the empty list of a word absent from a
// field of the segment does); prunable_members tells whether a list qualifies.
//
// Thread safety: runs on the calling thread over the scorers it is given; the callback is
// called synchronously.
#pragma once

#include <vector>

#include "common/error.h"
#include "query/scorer.h"
#include "query/weight.h"

namespace sevrik {

// Whether every scorer of `members` is a term scorer or a pair union of term scorers, each
// term reading frequencies with a score bound that is not negative.
bool prunable_members(const std::vector<ScorerPtr>& members);

// Reports, in increasing document order, the documents of the union of `members` (which it
// consumes; prunable_members must hold) that score strictly above the moving threshold,
// with the union's scores. Fails with the first damage a member met.
Result<void> max_score_union(std::vector<ScorerPtr> members, float threshold, const PruningCallback& callback);

}  // namespace sevrik
