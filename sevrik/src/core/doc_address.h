// DocAddress: the address of a document in a searcher — the position of its segment among
// the searcher's segment readers (from 0), then its id inside that segment.
//
// Addresses order by segment ordinal, then document id (both unsigned). Debug form:
// "DocAddress { segment_ord: 1, doc_id: 7 }".
//
// Thread safety: a plain value.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace sevrik {

struct DocAddress {
  uint32_t segment_ord = 0;
  uint32_t doc_id = 0;

  auto operator<=>(const DocAddress&) const = default;

  std::string debug() const {
    return "DocAddress { segment_ord: " + std::to_string(segment_ord) + ", doc_id: " + std::to_string(doc_id) + " }";
  }
};

}  // namespace sevrik
