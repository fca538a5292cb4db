// DocSet: a forward-only stream of increasing segment-local document ids.
//
// A document set starts on its first document (or on TERMINATED when it is empty) and only
// moves forward. Once exhausted it reports TERMINATED, which no real document carries.
// This is the smallest form the postings readers need; scorers and their combinators build
// on it.
//
// Thread safety: a document set belongs to one thread.
#pragma once

#include <cstdint>

namespace sevrik {

using DocId = uint32_t;

// The id an exhausted document set reports: 2^31 - 1.
inline constexpr DocId TERMINATED = 2147483647;

class DocSet {
 public:
  virtual ~DocSet() = default;

  // Moves to the next document and returns it (TERMINATED past the last one).
  virtual DocId advance() = 0;
  // Moves to the first document at or after `target` (at most TERMINATED) and returns it.
  // A target at or before the current document does not move the set. The default walks
  // with `advance`.
  virtual DocId seek(DocId target) {
    DocId d = doc();
    while (d < target) d = advance();
    return d;
  }
  // The current document.
  virtual DocId doc() const = 0;
  // An estimate of the number of documents (for posting lists: the document frequency,
  // deleted documents included).
  virtual uint32_t size_hint() const = 0;
};

}  // namespace sevrik
