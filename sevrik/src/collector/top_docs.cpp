#include "collector/top_docs.h"

#include <algorithm>
#include <array>
#include <cmath>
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
                                               const PruningDriver& drive, std::optional<float> above) const {
  constexpr float kLowest = std::numeric_limits<float>::lowest();
  const float start = above.value_or(kLowest);
  // The buffer's threshold, raised to `above`; without it, unchanged (−∞ included).
  const float floor = above.value_or(-std::numeric_limits<float>::infinity());
  TopNComputer<DocId> top_n(limit_ + offset_);
  Result<void> run;
  if (alive != nullptr) {
    // Deleted documents are answered with the threshold as it stands.
    float last = start;
    run = drive(start, [&](DocId doc, float score) {
      if (alive->is_deleted(doc)) return last;
      top_n.push(score, doc);
      last = std::max(top_n.threshold().value_or(kLowest), floor);
      return last;
    });
  } else {
    run = drive(start, [&](DocId doc, float score) {
      top_n.push(score, doc);
      return std::max(top_n.threshold().value_or(kLowest), floor);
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
                                                const SegmentReader& reader, std::optional<float> above) const {
  const auto& alive = reader.alive_bitset();
  return collect_pruned(
      segment_ord, alive ? &*alive : nullptr,
      [&](float threshold, const PruningCallback& callback) { return weight.for_each_pruning(threshold, reader, callback); },
      above);
}

Result<TopDocs::Fruit> TopDocs::collect_in_order(const Weight& weight, std::span<const SegmentReader> readers) const {
  const size_t n = limit_ + offset_;
  const bool carry = weight.pruning_scores_stable();
  // The best n scores of the segments collected so far, in result order (not-a-number last).
  std::vector<float> best;
  std::vector<float> merged;
  if (carry && readers.size() > 1) {
    best.reserve(n);
    merged.reserve(n);
  }
  const auto before = [](float a, float b) { return std::isnan(b) ? !std::isnan(a) : a > b; };
  std::vector<Fruit> fruits;
  fruits.reserve(readers.size());
  for (uint32_t ord = 0; ord < readers.size(); ++ord) {
    // Nothing is carried from a score that is not a number (every real score comes before
    // it), nor from one no higher than the usual start (the lowest float): −∞ would let in
    // scores the usual start keeps out.
    std::optional<float> above;
    if (carry && best.size() == n && best.back() > std::numeric_limits<float>::lowest()) above = best.back();
    auto fruit = collect_segment(weight, ord, readers[ord], above);
    if (!fruit) return fail(std::move(fruit.error()));
    if (carry && ord + 1 < readers.size()) {
      merged.clear();
      size_t i = 0;
      size_t j = 0;
      while (merged.size() < n && (i < best.size() || j < fruit->size())) {
        if (j == fruit->size() || (i < best.size() && !before((*fruit)[j].first, best[i]))) {
          merged.push_back(best[i++]);
        } else {
          merged.push_back((*fruit)[j++].first);
        }
      }
      best.swap(merged);
    }
    fruits.push_back(std::move(*fruit));
  }
  return merge_fruits(std::move(fruits));
}

TopDocs::Fruit TopDocs::merge_fruits(std::vector<Fruit> fruits) const {
  // One segment's results are in result order already, and within the limit; so are they
  // when every other segment found nothing (as small segments of a few documents often do).
  size_t found = 0;
  size_t only = 0;
  for (size_t i = 0; i < fruits.size(); ++i) {
    if (!fruits[i].empty()) {
      ++found;
      only = i;
    }
  }
  if (found == 0) return {};
  if (found == 1 && offset_ == 0 && fruits[only].size() <= limit_) return std::move(fruits[only]);
  // Each segment's results are in result order, and segments differ in their ordinal: taking
  // the best head in turn gives the first limit + offset of all of them in result order, as
  // a selection and a sort over all of them would.
  const auto before = [](const std::pair<float, DocAddress>& a, const std::pair<float, DocAddress>& b) {
    return comes_before(ScoredDoc<DocAddress>{a.first, a.second}, ScoredDoc<DocAddress>{b.first, b.second});
  };
  const size_t n = limit_ + offset_;
  // Each segment's next result; a query over a few segments keeps the positions inline.
  std::array<size_t, 16> inline_next{};
  std::vector<size_t> more_next;
  if (fruits.size() > inline_next.size()) more_next.assign(fruits.size(), 0);
  size_t* next = fruits.size() > inline_next.size() ? more_next.data() : inline_next.data();
  Fruit merged;
  merged.reserve(limit_);
  for (size_t taken = 0; taken < n; ++taken) {
    size_t best = fruits.size();
    for (size_t i = 0; i < fruits.size(); ++i) {
      if (next[i] == fruits[i].size()) continue;
      if (best == fruits.size() || before(fruits[i][next[i]], fruits[best][next[best]])) best = i;
    }
    if (best == fruits.size()) break;
    if (taken >= offset_) merged.push_back(fruits[best][next[best]]);
    ++next[best];
  }
  return merged;
}

}  // namespace sevrik
