// Weight: a query compiled for one search — everything that does not depend on a segment
// (statistics, BM25 models, automata) — asked, segment by segment, for a scorer or for one
// of four loops over the segment's matching documents.
//
// Operations, with the bodies a weight gets unless it defines its own:
//   scorer             (no default) the segment's scorer, boost applied
//   explain            (no default) why a document got its score
//   count              the matching documents alive in the segment: the scorer's `count`
//                      over the alive bitset when the segment has deletes, otherwise its
//                      `count_including_deleted` (deletes are then not consulted at all)
//   for_each           every matching document with its score (for_each_scorer)
//   for_each_no_score  the matching documents in blocks of 64 ids (for_each_doc_block):
//                      the callback is called at least once, and the last call has fewer
//                      than 64 ids, possibly none
//   for_each_pruning   the documents scoring strictly above a threshold; the callback
//                      returns the new threshold (for_each_pruning_scorer)
//   pruning_scores_stable
//                      true: for_each_pruning gives each document it reports the same
//                      score, to the bit, whatever threshold it starts from and however
//                      the threshold moves (top-k collection carries a threshold from one
//                      segment into the next only then)
// The defaults build their scorer with boost 1.0 and go through the Scorer interface;
// weights whose scorers dominate searches (term, boolean) replace them with loops over
// their concrete scorers. The only errors are those of building the scorer (I/O or
// corrupt data), returned before any callback is made.
//
// Threshold protocol of top-k collection: a document is reported to a pruning callback
// only when its score is strictly greater than the current threshold, and the value the
// callback returns is the threshold from then on.
//
// Thread safety: a weight is immutable and may be used from several threads at once;
// every scorer, buffer and threshold lives in one call on one thread. Callbacks are called
// synchronously; the ids given to a block callback are valid only during the call.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "common/error.h"
#include "postings/doc_set.h"
#include "query/explanation.h"
#include "query/scorer.h"

namespace sevrik {

class SegmentReader;

using ScoredDocCallback = std::function<void(DocId doc, float score)>;
using DocBlockCallback = std::function<void(std::span<const DocId> docs)>;
// Returns the new threshold.
using PruningCallback = std::function<float(DocId doc, float score)>;

class Weight {
 public:
  virtual ~Weight() = default;

  virtual Result<ScorerPtr> scorer(const SegmentReader& reader, float boost) const = 0;
  virtual Result<Explanation> explain(const SegmentReader& reader, DocId doc) const = 0;
  virtual Result<uint32_t> count(const SegmentReader& reader) const;
  virtual Result<void> for_each(const SegmentReader& reader, const ScoredDocCallback& callback) const;
  virtual Result<void> for_each_no_score(const SegmentReader& reader, const DocBlockCallback& callback) const;
  virtual Result<void> for_each_pruning(float threshold, const SegmentReader& reader,
                                        const PruningCallback& callback) const;
  virtual bool pruning_scores_stable() const { return true; }
};

// The shared loops, run over a scorer of any type; over a concrete `final` type they make
// no call through the interface.

// Every document from the current one on, with its score.
template <class S>
void for_each_scorer(S& scorer, const ScoredDocCallback& callback) {
  for (DocId doc = scorer.doc(); doc != TERMINATED; doc = scorer.advance()) callback(doc, scorer.score());
}

// Every document is scored; only those strictly above the threshold are reported.
template <class S>
void for_each_pruning_scorer(S& scorer, float threshold, const PruningCallback& callback) {
  for (DocId doc = scorer.doc(); doc != TERMINATED; doc = scorer.advance()) {
    const float score = scorer.score();
    if (score > threshold) threshold = callback(doc, score);
  }
}

// The documents in blocks of kDocBufferLen ids through one stack buffer, until a block
// comes out short (possibly empty).
template <class S>
void for_each_doc_block(S& scorer, const DocBlockCallback& callback) {
  DocId buffer[kDocBufferLen];
  size_t n;
  do {
    n = scorer.fill_buffer(DocBuffer(buffer));
    callback(std::span<const DocId>(buffer, n));
  } while (n == kDocBufferLen);
}

}  // namespace sevrik
