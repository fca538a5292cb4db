/*
 * Merges the term streams of several segments into one pass over their distinct keys. Construction
 * copies each streamer's store and hands its stream to the union; advance then copies each union
 * item into key_ and ords_. The accessors view those buffers, so their spans hold only until the
 * next advance.
 */
#include "termdict/term_merger.h"

#include <algorithm>

namespace sevrik {

std::vector<std::unique_ptr<fst::Streamer>> TermMerger::take_streams(std::vector<TermStreamer>& streamers) {
  std::vector<std::unique_ptr<fst::Streamer>> streams;
  streams.reserve(streamers.size());
  // Order is kept, so stream i and stores_[i] come from the same streamer.
  for (auto& s : streamers) {
    streams.push_back(std::move(s.stream_));
    s.key_ = {};  // the streamers' key buffers are no longer needed
  }
  return streams;
}

namespace {

std::vector<TermInfoStore> stores_of(const std::vector<TermStreamer>& streamers) {
  std::vector<TermInfoStore> stores;
  stores.reserve(streamers.size());
  for (const auto& s : streamers) stores.push_back(s.store());
  return stores;
}

}  // namespace

// stores_ is declared before union_, so the stores are copied before the streams move.
TermMerger::TermMerger(std::vector<TermStreamer> streamers)
    : stores_(stores_of(streamers)), union_(take_streams(streamers)) {}

bool TermMerger::advance() {
  // An error is final: later calls return false without asking the union again.
  if (error_) return false;
  auto item = union_.next();
  if (!item) {
    // No item means either the end or damage; corrupted() tells them apart.
    if (union_.corrupted()) {
      error_ = IoError(IoErrorKind::InvalidData, "Fst data is corrupted: a transducer node lies outside its bytes");
    }
    return false;
  }
  key_.assign(item->key.begin(), item->key.end());
  ords_.clear();
  for (const auto& o : item->outputs) ords_.push_back({o.index, o.value});
  std::sort(ords_.begin(), ords_.end(),
            [](const SegmentTermOrd& a, const SegmentTermOrd& b) { return a.segment_ord < b.segment_ord; });
  return true;
}

}  // namespace sevrik
