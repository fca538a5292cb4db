// Block-max pruning for top-k collection over term scorers.
//
// A term's postings are stored in blocks of 128 documents, each with the fieldnorm id and
// term frequency of its best-scoring document in the skip data. A block whose bound is
// strictly below the current threshold cannot hold a document worth reporting, so it is
// skipped without being decoded (shallow_seek). A reported document always carries its
// full score; documents whose bounds cannot beat the threshold are never scored.
//
// Threshold protocol (query/weight.h): a document is reported only when its score is
// strictly greater than the threshold, and the callback's result is the new threshold. A
// block whose bound equals the threshold is still scanned.
//
// The block bounds are sound only for a scorer that reads term frequencies
// (TermScorer::reads_freqs); callers run the plain pruning loop otherwise. They are upper
// bounds only for a model whose weight is not negative: a negatively boosted scorer is
// scored exhaustively (the plain pruning loop, over a union for several terms), so that no
// document is dropped.
//
// Several terms (block_wand, weak AND): the scorers are kept sorted by current document;
// the pivot is the first scorer at which the summed upper bounds beat the threshold; the
// documents before the pivot document cannot, and are skipped by seeking. At the pivot the
// block bounds of the pivot group are summed; when they cannot beat the threshold, the
// scorer of the group with the largest bound moves past the nearest block end. Sums of
// bounds of three terms or more are compared with the rounding margin of
// query/score_bound.h (two scores add up the same in either order).
//
// A reported document's score is the union's (Union<TermScorer, SumWithCoordsCombiner>),
// to the bit, whatever the threshold and its moves: 0.0 plus the scores of the terms that
// hold it, in the union's visiting order. With three terms or more that order changes as
// members run out, window by window, so the loop follows the union's windows of 4,096
// documents: no term is moved past the end of a window before the next one begins, where
// the union begins it (the terms' smallest document past that end), and the terms that run
// out in it are read from their skip data then. With two terms left it stops following
// them (two scores add up the same in either order).
//
// Thread safety: runs on the calling thread over the scorer it is given; the callback is
// called synchronously.
#pragma once

#include <vector>

#include "common/error.h"

#include "query/term_scorer.h"
#include "query/weight.h"

namespace sevrik {

// Reports, in increasing document order, the documents of `scorer` from its current one
// on that score strictly above the (moving) threshold.
void block_wand_single_scorer(TermScorer& scorer, float threshold, const PruningCallback& callback);

// The same over the union of `scorers` (the should clauses of a boolean query, all reading
// frequencies), which it consumes. Fails with the first damage a scorer met (checked once
// the loop is over).
Result<void> block_wand(std::vector<TermScorer> scorers, float threshold, const PruningCallback& callback);

}  // namespace sevrik
