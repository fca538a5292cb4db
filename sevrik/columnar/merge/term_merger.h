// TermMerger: merges the sorted term streams of several dictionaries (one per source
// segment) into one stream of distinct terms, with a k-way heap. For each distinct term it
// tells which segments hold it and at which term ordinal.
//
//   TermMerger merger(std::move(streams));      // position = segment ordinal
//   while (*merger.advance()) {
//     merger.key();                             // the term's bytes
//     for (auto [seg, ord] : merger.matching_segments()) ...
//   }
//
// advance fails with the stream's I/O error when a dictionary block cannot be read.
//
// Thread safety: belongs to one thread; owns its streams.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/io_error.h"
#include "sstable/dictionary.h"
#include "sstable/value.h"

namespace sevrik::columnar {

class TermMerger {
 public:
  using Stream = sstable::Streamer<sstable::VoidSSTable>;

  // One optional stream per segment, in segment order; an absent one yields nothing.
  explicit TermMerger(std::vector<std::optional<Stream>> streams);

  // Moves to the next distinct term: true when there is one, false at the end.
  IoResult<bool> advance();
  // The current term (after advance gave true).
  std::span<const uint8_t> key() const;
  // The (segment ordinal, term ordinal) pairs of the current term, in increasing segment.
  const std::vector<std::pair<uint32_t, uint64_t>>& matching_segments() const { return matching_; }

 private:
  struct Item {
    Stream stream;
    uint32_t segment_ord;
  };
  // Heap order: the smallest key, then the smallest segment ordinal, on top.
  static bool heap_less(const Item& a, const Item& b);

  std::vector<Item> heap_;
  std::vector<Item> current_;
  std::vector<std::pair<uint32_t, uint64_t>> matching_;
};

}  // namespace sevrik::columnar
