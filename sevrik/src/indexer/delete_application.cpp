/*
 * Turns queued delete operations into alive bitsets for one segment at a time. Both entry points
 * build a bitset, let mark_deleted_documents clear bits while it moves the cursor, and supply the
 * matching through matches_in. apply_deletes stops at the segment's newest document and leaves
 * later operations under the cursor. Those are newer than every document, which is why
 * advance_deletes can run without document opstamps.
 */
#include "indexer/delete_application.h"

#include <algorithm>
#include <functional>

#include "common/panic.h"
#include "common/try.h"
#include "index/segment_reader.h"
#include "indexer/delete_marking.h"
#include "query/weight.h"

namespace sevrik {
namespace {

// Runs an operation's target over `reader` without scoring.
ForEachMatch matches_in(const SegmentReader& reader) {
  // The lambda keeps a reference to the reader, so the reader must outlive the returned function.
  return [&reader](const DeleteOperation& operation, const std::function<void(uint32_t)>& on_match) -> Result<void> {
    return operation.target->for_each_no_score(reader, [&](std::span<const DocId> docs) {
      for (const DocId doc : docs) on_match(doc);
    });
  };
}

}  // namespace

Result<std::optional<BitSet>> apply_deletes(const Segment& segment, DeleteCursor& cursor,
                                            std::span<const uint64_t> doc_opstamps) {
  if (cursor.get() == nullptr) return std::nullopt;
  if (doc_opstamps.empty()) panic("Empty DocOpstamp is forbidden");
  // For documents stamped 3, 4 and 6 the bound is 6: an operation at 5 runs now, one at 8 stays
  // queued.
  const uint64_t max_doc_opstamp = *std::max_element(doc_opstamps.begin(), doc_opstamps.end());
  SEVRIK_TRY_ASSIGN(reader, SegmentReader::open(segment));
  BitSet alive = BitSet::with_max_value_and_full(reader.max_doc());
  SEVRIK_TRY_ASSIGN(may_have_changed,
                    mark_deleted_documents(alive, cursor, max_doc_opstamp, doc_opstamps, matches_in(reader)));
  // Operations may have run without matching an older document; the cursor has moved, but there is
  // nothing to record.
  if (!may_have_changed) return std::nullopt;
  return alive;
}

Result<void> advance_deletes(Segment& segment, SegmentEntry& entry, uint64_t target_opstamp) {
  if (entry.meta().delete_opstamp() == target_opstamp) return {};
  if (!entry.alive_bitset() && entry.delete_cursor().get() == nullptr) return {};

  SEVRIK_TRY_ASSIGN(reader, SegmentReader::open(segment));
  const uint32_t max_doc = reader.max_doc();
  // The entry's bitset can hold deletions that the segment's meta does not count yet, so the
  // comparison below can write a delete file even when no operation runs here.
  BitSet alive = entry.alive_bitset() ? *entry.alive_bitset() : BitSet::with_max_value_and_full(max_doc);
  const uint32_t deleted_before = segment.meta().num_deleted_docs();
  if (auto ran = mark_deleted_documents(alive, entry.delete_cursor(), target_opstamp, std::nullopt, matches_in(reader));
      !ran) {
    return fail(ran.error());
  }
  // Documents an earlier delete file removed stay removed.
  if (const auto& stored = reader.alive_bitset()) alive.intersect_update(stored->bit_set());

  // The min keeps the subtraction from wrapping below zero; with max_doc 10 and 7 alive, 3 are
  // deleted.
  const auto deleted = static_cast<uint32_t>(max_doc - std::min<uint64_t>(alive.len(), max_doc));
  if (deleted > deleted_before) {
    SEVRIK_TRY_ASSIGN(meta, segment.meta().with_delete_meta(deleted, target_opstamp));
    // The segment must carry the new meta before the file is opened, because the delete file's
    // name contains the opstamp.
    segment = Segment(segment.index(), std::move(meta));
    auto writer = segment.open_write(SegmentFileKind::DeleteFile);
    if (!writer) return fail(SevrikError(writer.error()));
    if (auto written = alive.serialize(*writer); !written) return fail(SevrikError(written.error()));
    if (auto ended = writer->terminate_ref(); !ended) return fail(SevrikError(ended.error()));
  }
  entry.set_meta(segment.meta());
  return {};
}

}  // namespace sevrik
