#include "columnar/column_values/u128_based/compact_space.h"

#include <algorithm>
#include <queue>

#include "common/panic.h"

namespace sevrik::columnar {

int u128_num_bits(u128 amplitude) {
  const auto high = static_cast<uint64_t>(amplitude >> 64);
  const auto low = static_cast<uint64_t>(amplitude);
  if (high != 0) return 128 - __builtin_clzll(high);
  if (low != 0) return 64 - __builtin_clzll(low);
  return 0;
}

std::expected<uint32_t, size_t> CompactSpace::u128_to_compact(u128 value) const {
  // The number of ranges starting at or below the value; the candidate is the last of them.
  const auto it =
      std::partition_point(ranges_.begin(), ranges_.end(), [value](const CoveredRange& r) { return r.start <= value; });
  const auto idx = static_cast<size_t>(it - ranges_.begin());
  if (idx > 0) {
    const CoveredRange& r = ranges_[idx - 1];
    if (value <= r.end) return r.first_code + static_cast<uint32_t>(value - r.start);
  }
  return std::unexpected(idx);
}

u128 CompactSpace::u128_from_compact(uint32_t code) const {
  if (ranges_.empty()) return 0;
  const auto it = std::partition_point(ranges_.begin(), ranges_.end(),
                                       [code](const CoveredRange& r) { return r.first_code <= code; });
  if (it == ranges_.begin()) return ranges_.front().start;
  const CoveredRange& r = *(it - 1);
  return r.start + (code - r.first_code);
}

u128 CompactSpace::amplitude_compact_space() const {
  if (ranges_.empty()) return 1;
  const CoveredRange& last = ranges_.back();
  return u128{last.first_code} + (last.end - last.start);
}

CompactSpace CompactSpaceBuilder::finish() && {
  std::sort(blanks_.begin(), blanks_.end(), [](const U128Range& a, const U128Range& b) { return a.start < b.start; });
  std::vector<U128Range> covered;
  if (blanks_.empty()) {
    covered.push_back({0, 0});
  } else {
    if (blanks_.front().start != 0) covered.push_back({0, blanks_.front().start - 1});
    for (size_t i = 1; i < blanks_.size(); ++i) {
      const U128Range& left = blanks_[i - 1];
      const U128Range& right = blanks_[i];
      if (!(left.end < right.start) || right.start - left.end < 2) panic("compact space blanks overlap or touch");
      covered.push_back({left.end + 1, right.start - 1});
    }
    if (blanks_.back().end != kU128Max) covered.push_back({blanks_.back().end + 1, kU128Max});
  }
  std::vector<CoveredRange> ranges;
  ranges.reserve(covered.size());
  uint32_t next_code = 1;
  for (const U128Range& r : covered) {
    ranges.push_back({r.start, r.end, next_code});
    next_code += static_cast<uint32_t>(r.end - r.start + 1);
  }
  return CompactSpace(std::move(ranges));
}

namespace {

// The size of a blank (end - start + 1); blanks never cover the whole domain.
u128 blank_size(const U128Range& r) { return r.end - r.start + 1; }

// Max-heap order: the larger blank first; of equal ones, the lower first (any order would
// do: it changes which blanks are cut, not what a reader gets back).
struct SmallerBlank {
  bool operator()(const U128Range& a, const U128Range& b) const {
    const u128 sa = blank_size(a);
    const u128 sb = blank_size(b);
    if (sa != sb) return sa < sb;
    return a.start > b.start;
  }
};

}  // namespace

IoResult<CompactSpace> get_compact_space(std::span<const u128> distinct_values, uint32_t total_num_values,
                                         uint64_t cost_per_blank) {
  CompactSpaceBuilder builder;
  if (distinct_values.empty()) return std::move(builder).finish();

  // Gaps of at least three missing values; narrower ones can never pay for themselves.
  std::priority_queue<U128Range, std::vector<U128Range>, SmallerBlank> candidates;
  for (size_t i = 1; i < distinct_values.size(); ++i) {
    const u128 start = distinct_values[i - 1] + 1;
    const u128 end = distinct_values[i] - 1;
    if (end >= start && end - start >= 2) candidates.push({start, end});
  }

  // The stretches before the first and after the last value are always cut.
  const u128 first = distinct_values.front();
  const u128 last = distinct_values.back();
  std::vector<U128Range> chosen;
  if (first != 0) chosen.push_back({0, first - 1});
  if (last != kU128Max) chosen.push_back({last + 1, kU128Max});

  const u128 span = last - first;
  u128 amplitude = span == kU128Max ? kU128Max : span + 1;
  int amplitude_bits = u128_num_bits(amplitude);

  // Blanks are staged largest first; they are committed together once the width they save
  // over all values is worth their cost (always, while the codes would not fit 32 bits).
  std::vector<U128Range> staged;
  u128 staged_sum = 0;
  while (!candidates.empty()) {
    const U128Range blank = candidates.top();
    candidates.pop();
    staged.push_back(blank);
    staged_sum += blank_size(blank);
    const u128 next_amplitude = amplitude - staged_sum;
    const int next_bits = u128_num_bits(next_amplitude);
    if (next_bits == amplitude_bits) continue;
    if (amplitude_bits <= 32 &&
        staged.size() * cost_per_blank >= static_cast<uint64_t>(amplitude_bits - next_bits) * total_num_values) {
      continue;
    }
    chosen.insert(chosen.end(), staged.begin(), staged.end());
    staged.clear();
    staged_sum = 0;
    amplitude = next_amplitude;
    amplitude_bits = next_bits;
  }
  if (amplitude_bits > 32) {
    return std::unexpected(IoError(IoErrorKind::Other, "Too many distinct values: the compact space codes need " +
                                                           std::to_string(amplitude_bits) + " bits, at most 32 fit"));
  }
  // A column holding both 0 and 2^128 - 1 with nothing committed still needs a blank, or
  // its compact space would come out as the empty column's [0, 0].
  if (chosen.empty() && !staged.empty()) chosen.push_back(staged.front());
  builder.add_blanks(chosen);
  return std::move(builder).finish();
}

}  // namespace sevrik::columnar
