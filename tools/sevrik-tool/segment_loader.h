// Writing documents into an index without the index writer: each run adds new segments
// built with SegmentWriter and commits them in meta.json. It holds the index's writer lock
// for the whole run, so it never races a real writer; once the index writer exists, the
// tool hands its documents to that instead and this file goes.
//
// Thread safety: runs on the calling thread.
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

// Adds `docs` in order, with opstamps following the index's last commit, as segments of at
// most `memory_budget` bytes of indexing memory each (a segment is closed once the writer
// holds within 1,000,000 bytes of the budget), then commits them with the index's other
// segments, the largest first. Fails with the writer lock's, the segment writer's or the
// commit's error; nothing is committed then.
sevrik::Result<LoadStats> add_segments(const sevrik::Index& index, const std::vector<sevrik::SevrikDocument>& docs,
                                       uint64_t memory_budget);

}  // namespace sevrik_tool
