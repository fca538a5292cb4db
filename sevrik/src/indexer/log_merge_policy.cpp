/*
 * Picks groups of similarly sized segments to merge. Segments with too many live documents are set
 * aside, the rest are sorted from large to small and cut into levels on a log2 scale. A level
 * becomes one candidate when it has enough members or when one member has too large a share of
 * deleted documents.
 */
#include "indexer/log_merge_policy.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace sevrik {
namespace {

// Shortest round-trip text of a float, with ".0" added to whole numbers.
template <typename F>
std::string format_float(F value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, end);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // "inf"/"nan" contain 'n'
  return s;
}

uint32_t alive_docs(const SegmentMeta& meta) { return meta.num_docs(); }

float deleted_ratio(const SegmentMeta& meta) {
  // An empty segment counts as having no deletions, which avoids dividing zero by zero.
  if (meta.max_doc() == 0) return 0.0f;
  return static_cast<float>(meta.num_deleted_docs()) / static_cast<float>(meta.max_doc());
}

}  // namespace

std::string LogMergePolicy::debug() const {
  return "LogMergePolicy { min_num_segments: " + std::to_string(min_num_segments) +
         ", max_docs_before_merge: " + std::to_string(max_docs_before_merge) +
         ", min_layer_size: " + std::to_string(min_layer_size) + ", level_log_size: " + format_float(level_log_size) +
         ", del_docs_ratio_before_merge: " + format_float(del_docs_ratio_before_merge) + " }";
}

std::vector<MergeCandidate> LogMergePolicy::compute_merge_candidates(const std::vector<SegmentMeta>& segments) const {
  const auto max_docs = static_cast<uint32_t>(max_docs_before_merge);
  std::vector<SegmentMeta> kept;
  for (const auto& meta : segments) {
    if (alive_docs(meta) <= max_docs) kept.push_back(meta);
  }
  if (kept.empty()) return {};
  std::stable_sort(kept.begin(), kept.end(),
                   [](const SegmentMeta& a, const SegmentMeta& b) { return a.max_doc() > b.max_doc(); });

  // Walk the sorted segments, cutting a new level whenever the level key changes.
  struct Level {
    // These point into kept, which must not grow or be reordered once levels are being built.
    std::vector<const SegmentMeta*> members;
  };
  std::vector<Level> levels;
  double current = std::numeric_limits<double>::max();
  double previous_key = 0.0;
  for (const auto& meta : kept) {
    const uint32_t size = std::max(min_layer_size, alive_docs(meta));
    const double s = std::log2(static_cast<double>(size));
    // The key is the size of the level's first member, not of the previous segment. With
    // level_log_size 0.75 and a small min_layer_size, 100,000 live documents give 16.61; 70,000
    // (16.10) stays in that level, while 50,000 (15.61) is below 15.86 and opens the next.
    if (s < current - level_log_size) current = s;
    if (levels.empty() || current != previous_key) levels.emplace_back();
    levels.back().members.push_back(&meta);
    previous_key = current;
  }

  std::vector<MergeCandidate> candidates;
  for (const auto& level : levels) {
    const bool big_enough = level.members.size() >= min_num_segments;
    const bool too_many_deleted = std::ranges::any_of(
        level.members, [&](const SegmentMeta* meta) { return deleted_ratio(*meta) > del_docs_ratio_before_merge; });
    // Deletions alone are enough, so a level with a single segment can become a candidate and be
    // merged by itself.
    if (!big_enough && !too_many_deleted) continue;
    MergeCandidate candidate;
    for (const SegmentMeta* meta : level.members) candidate.segment_ids.push_back(meta->id());
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

}  // namespace sevrik
