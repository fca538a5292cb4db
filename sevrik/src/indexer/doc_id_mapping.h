// DocIdMapping: the renumbering of a segment's documents when the index is sorted by a
// field.
//
// A segment writer receives documents in arrival order (their old ids). When the index
// settings name a sort field, the segment is written in the order of that field's values
// instead: document new id i is the document of old id new_to_old[i]. Every writer of the
// segment's files (field norms, postings, fast fields, the document store) and the
// opstamp list go through the same mapping. Without a sort field there is no mapping and
// documents keep their arrival ids.
//
//   new_to_old = [2, 0, 1]  →  old_to_new = [1, 2, 0]
//   opstamps by old id [10, 11, 12]  →  by new id [12, 10, 11]
//
// old_to_new has (largest old id in new_to_old) + 1 entries; an old id the mapping does
// not name maps to 0.
//
// Thread safety: immutable once built; may be read from any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/panic.h"

namespace sevrik {

class DocIdMapping {
 public:
  // Takes over the new-to-old list and builds its inverse.
  static DocIdMapping from_new_id_to_old_id(std::vector<uint32_t> new_to_old);

  // The old id of the document that got `new_id` (which must be below num_new_doc_ids()).
  uint32_t get_old_doc_id(uint32_t new_id) const {
    if (new_id >= new_to_old_.size()) out_of_range("new", new_id, new_to_old_.size());
    return new_to_old_[new_id];
  }
  // The new id of the document that arrived as `old_id` (below the inverse's length).
  uint32_t get_new_doc_id(uint32_t old_id) const {
    if (old_id >= old_to_new_.size()) out_of_range("old", old_id, old_to_new_.size());
    return old_to_new_[old_id];
  }
  // The old ids in new order (entry i is the old id of new id i).
  std::span<const uint32_t> iter_old_doc_ids() const { return new_to_old_; }
  // The inverse list (entry o is the new id of old id o).
  std::span<const uint32_t> old_to_new_ids() const { return old_to_new_; }
  size_t num_new_doc_ids() const { return new_to_old_.size(); }

  // A per-document list indexed by old id, rewritten in new order: entry i of the result
  // is by_old_id[get_old_doc_id(i)]. `by_old_id` must cover every old id the mapping names.
  template <typename T>
  std::vector<T> to_new_order(std::span<const T> by_old_id) const {
    std::vector<T> by_new_id;
    by_new_id.reserve(new_to_old_.size());
    for (const uint32_t old_id : new_to_old_) {
      if (old_id >= by_old_id.size()) out_of_range("old", old_id, by_old_id.size());
      by_new_id.push_back(by_old_id[old_id]);
    }
    return by_new_id;
  }

 private:
  DocIdMapping(std::vector<uint32_t> new_to_old, std::vector<uint32_t> old_to_new)
      : new_to_old_(std::move(new_to_old)), old_to_new_(std::move(old_to_new)) {}
  [[noreturn]] static void out_of_range(const char* which, uint32_t id, size_t len) {
    panic(std::string("doc id mapping: ") + which + " doc id " + std::to_string(id) + " is outside 0.." +
          std::to_string(len));
  }

  std::vector<uint32_t> new_to_old_;
  std::vector<uint32_t> old_to_new_;
};

}  // namespace sevrik
