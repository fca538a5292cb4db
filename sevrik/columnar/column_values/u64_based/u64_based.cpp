/*
 * Chooses the codec with the smallest estimated body and writes its code followed by that body.
 * The first walk feeds the statistics and all the estimators together; the second feeds only the
 * winner, so both walks must yield the same values.
 */
#include "columnar/column_values/u64_based/u64_based.h"

namespace sevrik::columnar {

IoResult<void> serialize_u64_values(const Iterable<uint64_t>& values, std::span<const CodecType> codecs, Write& sink) {
  std::vector<std::unique_ptr<ColumnCodecEstimator>> estimators;
  estimators.reserve(codecs.size());
  for (const CodecType c : codecs) estimators.push_back(make_estimator(c));

  StatsCollector collector;
  {
    auto it = values.boxed_iter();
    while (auto v = it->next()) {
      collector.collect(*v);
      for (auto& e : estimators) e->collect(*v);
    }
  }
  // Must come before any estimate, as codecs settle partial blocks or their final line here.
  for (auto& e : estimators) e->finalize();
  const ColumnStats stats = collector.stats();

  std::optional<size_t> best;
  uint64_t best_estimate = 0;
  for (size_t i = 0; i < estimators.size(); ++i) {
    const auto est = estimators[i]->estimate(stats);
    if (!est) continue;
    // The strict comparison lets the codec listed first win a tie.
    if (!best || *est < best_estimate) {
      best = i;
      best_estimate = *est;
    }
  }
  if (!best) return std::unexpected(IoError(IoErrorKind::InvalidData, "No available applicable codec."));

  const uint8_t code = static_cast<uint8_t>(codecs[*best]);
  if (auto r = sink.write_all(std::span<const uint8_t>(&code, 1)); !r) return r;
  auto chosen = std::move(estimators[*best]);
  // Frees the losing estimators and their buffers before the second walk.
  estimators.clear();
  auto it = values.boxed_iter();
  return chosen->serialize(stats, *it, sink);
}

}  // namespace sevrik::columnar
