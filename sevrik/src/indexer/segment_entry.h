// SegmentEntry: one segment as the writer tracks it — its metadata, the documents still
// alive after the last delete application, and how far into the delete queue deletes have
// been applied.
//
// Copying an entry shares the meta handle, gives an independent cursor at the same place
// and copies the bitset's words; the copies evolve independently.
//
// Thread safety: a value owned by one thread at a time.
#pragma once

#include <optional>
#include <utility>

#include "common/bit_set.h"
#include "index/index_meta.h"
#include "indexer/delete_queue.h"

namespace sevrik {

class SegmentEntry {
 public:
  // `alive_bitset` is absent when no delete was applied since the segment was built.
  SegmentEntry(SegmentMeta meta, DeleteCursor delete_cursor, std::optional<BitSet> alive_bitset)
      : meta_(std::move(meta)), alive_bitset_(std::move(alive_bitset)), delete_cursor_(std::move(delete_cursor)) {}

  const SegmentId& segment_id() const { return meta_.id(); }
  const SegmentMeta& meta() const { return meta_; }
  void set_meta(SegmentMeta meta) { meta_ = std::move(meta); }
  const std::optional<BitSet>& alive_bitset() const { return alive_bitset_; }
  DeleteCursor& delete_cursor() { return delete_cursor_; }

 private:
  SegmentMeta meta_;
  std::optional<BitSet> alive_bitset_;
  DeleteCursor delete_cursor_;
};

}  // namespace sevrik
