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
// (TermScorer::reads_freqs); callers run the plain pruning loop otherwise.
//
// Thread safety: runs on the calling thread over the scorer it is given; the callback is
// called synchronously.
#pragma once

#include "query/term_scorer.h"
#include "query/weight.h"

namespace sevrik {

// Reports, in increasing document order, the documents of `scorer` from its current one
// on that score strictly above the (moving) threshold.
void block_wand_single_scorer(TermScorer& scorer, float threshold, const PruningCallback& callback);

}  // namespace sevrik
