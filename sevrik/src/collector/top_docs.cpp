#include "collector/top_docs.h"

#include <algorithm>
#include <limits>

#include "collector/top_n_computer.h"
#include "common/panic.h"
#include "index/segment_reader.h"

namespace sevrik {

TopDocs TopDocs::with_limit(size_t limit) {
  if (limit == 0) panic("Limit must be strictly greater than 0.");
  return TopDocs(limit);
}

Result<TopDocs::Fruit> TopDocs::collect_pruned(uint32_t segment_ord, const AliveBitSet* alive,
                                               const PruningDriver& drive) const {
  constexpr float kLowest = std::numeric_limits<float>::lowest();
  TopNComputer<DocId> top_n(limit_ + offset_);
  Result<void> run;
  if (alive != nullptr) {
    // Deleted documents are answered with the threshold as it stands.
    float last = kLowest;
    run = drive(kLowest, [&](DocId doc, float score) {
      if (alive->is_deleted(doc)) return last;
      top_n.push(score, doc);
      last = top_n.threshold().value_or(kLowest);
      return last;
    });
  } else {
    run = drive(kLowest, [&](DocId doc, float score) {
      top_n.push(score, doc);
      return top_n.threshold().value_or(kLowest);
    });
  }
  if (!run) return fail(run.error());
  const std::vector<ScoredDoc<DocId>> sorted = std::move(top_n).into_sorted_vec();
  Fruit fruit;
  fruit.reserve(sorted.size());
  for (const ScoredDoc<DocId>& candidate : sorted) {
    fruit.emplace_back(candidate.score, DocAddress{segment_ord, candidate.doc});
  }
  return fruit;
}

Result<TopDocs::Fruit> TopDocs::collect_segment(const Weight& weight, uint32_t segment_ord,
                                                const SegmentReader& reader) const {
  const auto& alive = reader.alive_bitset();
  return collect_pruned(segment_ord, alive ? &*alive : nullptr,
                        [&](float threshold, const PruningCallback& callback) {
                          return weight.for_each_pruning(threshold, reader, callback);
                        });
}

TopDocs::Fruit TopDocs::merge_fruits(std::vector<Fruit> fruits) const {
  // One segment's results are in result order already, and within the limit.
  if (fruits.size() == 1 && offset_ == 0 && fruits.front().size() <= limit_) return std::move(fruits.front());
  TopNComputer<DocAddress> top_n(limit_ + offset_);
  for (const Fruit& fruit : fruits) {
    for (const auto& [score, address] : fruit) top_n.push(score, address);
  }
  fruits.clear();
  Fruit merged;
  const std::vector<ScoredDoc<DocAddress>> sorted = std::move(top_n).into_sorted_vec();
  merged.reserve(sorted.size() - std::min(offset_, sorted.size()));
  for (size_t i = offset_; i < sorted.size(); ++i) merged.emplace_back(sorted[i].score, sorted[i].doc);
  return merged;
}

}  // namespace sevrik
