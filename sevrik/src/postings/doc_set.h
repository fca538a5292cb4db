// DocSet: a forward-only stream of increasing segment-local document ids.
//
// Every stream of matching documents is one: the postings of a term in a segment, every
// scorer a weight builds, and the unions, intersections and exclusions over them.
//
// Contract of every document set:
// - it stands on its first document as soon as it is built (`doc` is meaningful before any
//   `advance`; TERMINATED when the set is empty);
// - the documents it yields strictly increase; once exhausted it reports TERMINATED, which
//   no real document carries, and keeps reporting it;
// - `seek` targets are never below the current document and never above TERMINATED;
//   seeking TERMINATED exhausts the set;
// - after `count` or `count_including_deleted` nothing further is asked of it.
// All comparisons of ids, TERMINATED included, are unsigned 32-bit comparisons.
//
// Default bodies: `seek`, `fill_buffer`, `count` and `count_including_deleted` have default
// bodies written once as templates below (default_seek, …). DocSet's own virtual defaults
// run them through the interface; a concrete `final` type runs them over itself instead
// (`return default_count(*this, alive);`), so that its per-document `advance` is a direct
// call rather than a call through the interface.
//
// An owned pointer to a document set (std::unique_ptr<Scorer>, say) is used as a DocSet
// by dereferencing it: every operation then forwards to the pointed object.
//
// Thread safety: a document set belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/alive_bit_set.h"

namespace sevrik {

using DocId = uint32_t;

// The id an exhausted document set reports: 2^31 - 1.
inline constexpr DocId TERMINATED = 2147483647;

// Documents are handed over in blocks of this many ids (`fill_buffer`, and the weights'
// unscored loops).
inline constexpr size_t kDocBufferLen = 64;
using DocBuffer = std::span<DocId, kDocBufferLen>;

class DocSet {
 public:
  virtual ~DocSet() = default;

  // Moves to the next document and returns it (TERMINATED past the last one).
  virtual DocId advance() = 0;
  // Moves to the first document at or after `target` (at most TERMINATED) and returns it.
  // A target at or before the current document does not move the set.
  virtual DocId seek(DocId target);
  // Copies the current document and the following ones into `buffer`, in order, and
  // returns how many were written (0 … 64). The set is left on the document after the
  // last one written, or exhausted. Writes nothing when the set is exhausted.
  virtual size_t fill_buffer(DocBuffer buffer);
  // The current document.
  virtual DocId doc() const = 0;
  // An estimate of the number of documents, used to order sets by expected size; never an
  // exact count (for posting lists: the document frequency, deleted documents included).
  virtual uint32_t size_hint() const = 0;
  // The documents alive in `alive` from the current one to the end. Consumes the set.
  virtual uint32_t count(const AliveBitSet& alive);
  // The documents from the current one to the end. Consumes the set.
  virtual uint32_t count_including_deleted();
};

// Advances while the current document is below `target`.
template <class D>
DocId default_seek(D& set, DocId target) {
  DocId d = set.doc();
  while (d < target) d = set.advance();
  return d;
}

template <class D>
size_t default_fill_buffer(D& set, DocBuffer buffer) {
  if (set.doc() == TERMINATED) return 0;
  for (size_t i = 0; i < kDocBufferLen; ++i) {
    buffer[i] = set.doc();
    if (set.advance() == TERMINATED) return i + 1;
  }
  return kDocBufferLen;
}

template <class D>
uint32_t default_count(D& set, const AliveBitSet& alive) {
  uint32_t n = 0;
  for (DocId d = set.doc(); d != TERMINATED; d = set.advance()) {
    if (alive.is_alive(d)) ++n;
  }
  return n;
}

template <class D>
uint32_t default_count_including_deleted(D& set) {
  uint32_t n = 0;
  for (DocId d = set.doc(); d != TERMINATED; d = set.advance()) ++n;
  return n;
}

inline DocId DocSet::seek(DocId target) { return default_seek(*this, target); }
inline size_t DocSet::fill_buffer(DocBuffer buffer) { return default_fill_buffer(*this, buffer); }
inline uint32_t DocSet::count(const AliveBitSet& alive) { return default_count(*this, alive); }
inline uint32_t DocSet::count_including_deleted() { return default_count_including_deleted(*this); }

}  // namespace sevrik
