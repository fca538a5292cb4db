// Applying deletes to segments: the two places where queued delete operations meet a
// segment's documents.
//
// apply_deletes runs on an indexing worker, on the segment it has just written, with the
// opstamp of each of its documents: an operation deletes only the documents added before
// it. The resulting alive bitset is not written here; it travels with the segment to the
// writer, which writes it with the segment.
//
// advance_deletes runs in the writer, to bring a stored segment up to an opstamp: every
// matching document is older than any later operation, so no opstamps are needed. When
// the deleted count grew it gives the segment a new delete record and writes its delete
// file ".{opstamp}.del" (format in common/bit_set.h).
//
// Both open the segment only when there is something to apply. Each operation's target
// weight is run unscored over the segment (for_each_no_score).
//
// Thread safety: each call works on the caller's segment, cursor and entry; the weights
// are shared read-only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/bit_set.h"
#include "common/error.h"
#include "index/segment.h"
#include "indexer/delete_queue.h"
#include "indexer/segment_entry.h"

namespace sevrik {

// The segment's alive bitset after the operations under `cursor` up to the segment's last
// document opstamp, or none when no operation ran (the segment is then not opened). The
// cursor ends past the operations applied. `doc_opstamps` holds the opstamp of each
// document in id order and is never empty. Errors: opening the segment reader, or an
// operation's weight.
Result<std::optional<BitSet>> apply_deletes(const Segment& segment, DeleteCursor& cursor,
                                            std::span<const uint64_t> doc_opstamps);

// Applies the operations under the entry's cursor up to `target_opstamp` to `segment`.
// When documents were newly deleted, `segment` gets a delete record at `target_opstamp`
// and its delete file is written; either way the segment's record is stored into `entry`.
// Nothing is opened when the entry is already at `target_opstamp`, or when it has no alive
// bitset and nothing is queued. Errors: opening the segment reader, an operation's weight,
// or writing the delete file.
Result<void> advance_deletes(Segment& segment, SegmentEntry& entry, uint64_t target_opstamp);

}  // namespace sevrik
