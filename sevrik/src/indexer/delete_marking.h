// Marking deleted documents: the step shared by the two delete applications (on a freshly
// written segment, and when the writer brings a stored segment up to an opstamp).
//
// Walks the cursor over every operation with opstamp <= `target` and clears, in
// `alive`, the documents each operation matches. With `doc_opstamps` (the opstamp of each
// document, in doc id order) an operation clears only documents added before it: an
// operation at 5 over documents stamped 3, 4 and 6 clears the first two. Without them
// every match is cleared (all stored documents are older than any later operation).
//
// Thread safety: works on the caller's bitset and cursor only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "common/bit_set.h"
#include "common/error.h"
#include "indexer/delete_queue.h"

namespace sevrik {

// Runs one operation's target over the segment, calling `on_match` with each matching
// document id (unscored).
using ForEachMatch =
    std::function<Result<void>(const DeleteOperation& operation, const std::function<void(uint32_t)>& on_match)>;

// True when any operation ran (a bit may have been cleared). The first error of
// `for_each_match` is returned at once; the cursor then stands on the failing operation.
Result<bool> mark_deleted_documents(BitSet& alive, DeleteCursor& cursor, uint64_t target,
                                    std::optional<std::span<const uint64_t>> doc_opstamps,
                                    const ForEachMatch& for_each_match);

}  // namespace sevrik
