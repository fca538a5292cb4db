// Writing documents into an index through the index writer, on one worker with the whole
// budget: a run adds its documents as new segments (one per budget's worth) and commits
// them with the index's other segments, the largest first.
//
// Thread safety: runs on the calling thread (the writer's threads end before it returns).
#pragma once

#include <cstdint>
#include <vector>

#include "common/error.h"
#include "index/index.h"
#include "schema/document.h"

namespace sevrik_tool {

struct LoadStats {
  uint32_t num_docs = 0;
  size_t num_segments = 0;
  uint64_t opstamp = 0;  // of the commit
};

// Adds `docs` in order, with opstamps following the index's last commit, through an index
// writer with one worker of `memory_budget` bytes, then commits. Fails with the writer's
// error (the lock held elsewhere, a budget out of bounds, an indexing or commit error);
// nothing is committed then.
sevrik::Result<LoadStats> add_segments(const sevrik::Index& index, const std::vector<sevrik::SevrikDocument>& docs,
                                       uint64_t memory_budget);

}  // namespace sevrik_tool
