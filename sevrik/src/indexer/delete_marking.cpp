#include "indexer/delete_marking.h"

namespace sevrik {

Result<bool> mark_deleted_documents(BitSet& alive, DeleteCursor& cursor, uint64_t target,
                                    std::optional<std::span<const uint64_t>> doc_opstamps,
                                    const ForEachMatch& for_each_match) {
  bool may_have_changed = false;
  while (const DeleteOperation* operation = cursor.get()) {
    if (operation->opstamp > target) break;
    const uint64_t delete_opstamp = operation->opstamp;
    auto ran = for_each_match(*operation, [&](uint32_t doc) {
      // A document at or past the end of the opstamp list was not stamped: keep it.
      const bool older = !doc_opstamps || (doc < doc_opstamps->size() && (*doc_opstamps)[doc] < delete_opstamp);
      if (older) {
        alive.remove(doc);
        may_have_changed = true;
      }
    });
    if (!ran) return std::unexpected(std::move(ran.error()));
    cursor.advance();
  }
  return may_have_changed;
}

}  // namespace sevrik
