// SegmentDocIdMapping: where each document of a merged segment comes from.
//
// Entry i of the new-to-old list is the (segment ordinal, doc id) of new document i. A
// mapping is trivial when its kind is not Shuffled: new ids then follow reader order and,
// within a reader, old id order, so every writer of the merged files can walk the input
// segments one after the other. Stacked means no input segment has a deleted document.
//
//   segments 0 (3 docs, doc 1 deleted) and 1 (2 docs):
//   new_to_old = [(0,0) (0,2) (1,0) (1,1)], kind StackedWithDeletes
//
// Thread safety: immutable once built; may be read from any number of threads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/alive_bit_set.h"
#include "core/doc_address.h"

namespace sevrik {

enum class MappingKind : uint8_t { Stacked, StackedWithDeletes, Shuffled };

struct SegmentDocIdMapping {
  std::vector<DocAddress> new_to_old;
  // One per input reader; absent for a reader without deletes.
  std::vector<std::optional<AliveBitSet>> alive_bitsets;
  MappingKind kind = MappingKind::Stacked;

  bool is_trivial() const { return kind != MappingKind::Shuffled; }
  uint32_t num_docs() const { return static_cast<uint32_t>(new_to_old.size()); }
};

}  // namespace sevrik
