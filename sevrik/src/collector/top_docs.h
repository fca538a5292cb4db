// TopDocs: the collector of the best N documents of a search by score.
//
// The searcher builds the query's weight once (scoring enabled), calls collect_segment
// for each segment in order with ordinals 0, 1, 2, …, and hands the per-segment results,
// in segment order, to merge_fruits. A segment's collection drives the weight's pruning
// loop through a TopNComputer (collector/top_n_computer.h) and feeds its threshold back,
// so block-max pruning can skip blocks that cannot make the top N.
//
// Results are (score, DocAddress) pairs, best first: equal scores come by increasing
// segment ordinal, then document id, whatever the order candidates arrived in; scores
// that are not a number come after every real score.
//
// Segments collected one after another (collect_in_order, which the searcher uses with the
// single-thread executor) carry the threshold over: a later segment is pruned from the start
// against the limit-th best score of the segments before it. That is exact: a later
// segment's document scoring no more than that score comes after limit documents already
// found (equal scores go by segment ordinal), so it cannot be in the result. Nothing is
// carried while fewer than limit documents were found, when the limit-th best score is
// not a number (every real score still beats it), nor for a weight whose pruning scores
// depend on the threshold's path (Weight::pruning_scores_stable). The result is the one
// collect_segment over each segment and merge_fruits give, documents and scores to the bit.
//
// Thread safety: a TopDocs value is immutable and may serve any number of searches, on any
// threads; each call owns its own buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/alive_bit_set.h"
#include "common/error.h"
#include "core/doc_address.h"
#include "query/weight.h"

namespace sevrik {

class SegmentReader;

class TopDocs {
 public:
  // (score, address) pairs in result order.
  using Fruit = std::vector<std::pair<float, DocAddress>>;
  // Runs a pruning loop from `threshold`, reporting documents to `callback` (the
  // weight's for_each_pruning over one segment, in collect_segment).
  using PruningDriver = std::function<Result<void>(float threshold, const PruningCallback& callback)>;

  // The best `limit` documents. A limit of 0 stops the process ("Limit must be strictly
  // greater than 0.").
  static TopDocs with_limit(size_t limit);

  size_t limit() const { return limit_; }

  // The segment's best limit documents, or the error of the weight's for_each_pruning.
  // With `above`, only those scoring strictly above it: the pruning loop starts from it and
  // the threshold never falls below it.
  Result<Fruit> collect_segment(const Weight& weight, uint32_t segment_ord, const SegmentReader& reader,
                                std::optional<float> above = std::nullopt) const;

  // collect_segment over any source of reported documents: `alive` is the segment's alive
  // bitset, null when it has no deletes (deleted documents never enter the buffer).
  Result<Fruit> collect_pruned(uint32_t segment_ord, const AliveBitSet* alive, const PruningDriver& drive,
                               std::optional<float> above = std::nullopt) const;

  // The best limit documents of `readers` (ordinals 0, 1, … in that order), collected one
  // after another on the calling thread with the threshold carried over (see above), then
  // merged. The first segment that fails ends the collection with its error.
  Result<Fruit> collect_in_order(const Weight& weight, std::span<const SegmentReader> readers) const;

  // The best limit documents of the segments' results (given in segment order, each in
  // result order as collect_segment returns it).
  Fruit merge_fruits(std::vector<Fruit> fruits) const;

 private:
  explicit TopDocs(size_t limit) : limit_(limit) {}

  size_t limit_;
  // Best results skipped before the limit ones; nothing in the system sets it.
  size_t offset_ = 0;
};

}  // namespace sevrik
