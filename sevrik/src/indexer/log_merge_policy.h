// LogMergePolicy: the default merge policy. Segments are grouped into levels of similar
// size on a base-2 logarithmic scale; a level is merged once it holds enough segments, or
// when one of its segments has too many deleted documents.
//
// Levels: segments are taken largest first (by max_doc, stable). Each segment's size is
// its alive-document count, raised to `min_layer_size`; a level starts at the log2 of its
// first segment's size and takes every following segment whose log2 size is not more than
// `level_log_size` below that start. With the defaults, 1,000,000 and 700,000 alive
// documents share a level (log2 apart by 0.51), 500,000 starts the next (1.0 apart), and
// every segment of at most 10,000 documents falls into one last level.
//
// Thread safety: a value type with no mutable state; calls are pure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "indexer/merge_policy.h"

namespace sevrik {

class LogMergePolicy final : public MergePolicy {
 public:
  // A level with at least this many segments is merged.
  size_t min_num_segments = 8;
  // Segments with more alive documents than this are never offered (compared on its low
  // 32 bits).
  size_t max_docs_before_merge = 10'000'000;
  // Sizes below this count as this size when levels are computed.
  uint32_t min_layer_size = 10'000;
  // Width of a level in log2 units.
  double level_log_size = 0.75;
  // A level is merged whatever its size when one of its segments has a deleted ratio
  // strictly above this.
  float del_docs_ratio_before_merge = 1.0f;

  // "LogMergePolicy { min_num_segments: 8, max_docs_before_merge: 10000000,
  //  min_layer_size: 10000, level_log_size: 0.75, del_docs_ratio_before_merge: 1.0 }"
  std::string debug() const override;
  std::vector<MergeCandidate> compute_merge_candidates(const std::vector<SegmentMeta>& segments) const override;
};

}  // namespace sevrik
