// TermMerger: walks the terms of several segments' dictionaries of one field in increasing
// key order, yielding each distinct key once with the (segment ordinal, term ordinal) of
// every segment that holds it, by segment ordinal. The segment merger reads each pair's
// TermInfo with term_info_from_ord on that segment's dictionary.
//
//   TermMerger m(std::move(streamers));   // streamer i = segment ordinal i
//   while (m.advance()) use(m.key(), m.term_ords());
//   if (m.error()) ...
//
// Thread safety: a merger belongs to one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "fst/union.h"
#include "termdict/term_dictionary.h"

namespace sevrik {

class TermMerger {
 public:
  struct SegmentTermOrd {
    size_t segment_ord = 0;
    uint64_t term_ord = 0;
    bool operator==(const SegmentTermOrd&) const = default;
  };

  explicit TermMerger(std::vector<TermStreamer> streamers);

  // Moves to the next key; false at the end or on damaged data (see `error`).
  bool advance();
  std::span<const uint8_t> key() const { return key_; }
  std::span<const SegmentTermOrd> term_ords() const { return ords_; }
  // The TermInfo store of segment `segment_ord`, for term_info_from_ord lookups.
  const TermInfoStore& store(size_t segment_ord) const { return stores_[segment_ord]; }
  // Set when an input stream ended on damaged data.
  const std::optional<IoError>& error() const { return error_; }

 private:
  static std::vector<std::unique_ptr<fst::Streamer>> take_streams(std::vector<TermStreamer>& streamers);

  std::vector<TermInfoStore> stores_;
  fst::Union union_;
  std::vector<uint8_t> key_;
  std::vector<SegmentTermOrd> ords_;
  std::optional<IoError> error_;
};

}  // namespace sevrik
