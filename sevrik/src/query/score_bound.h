// The comparison of a sum of score bounds with a pruning threshold.
//
// A pruning loop adds bounds in one order and the scores they bound in another (the
// union's); a rounding may then put a score a unit in the last place above the bounds that
// were summed for it. Bounds are therefore raised by a relative margin, far above n units in
// the last place for any query's n terms, before they are compared: a document is skipped
// only when no order of summation can carry its score past the threshold.
//
// Thread safety: pure functions.
#pragma once

namespace sevrik {

inline constexpr float kScoreBoundMargin = 1.0f + 1.0f / 4096.0f;

// Whether no score summed up to `bound` (in any order) can be strictly above `threshold`.
inline bool cannot_beat(float bound, float threshold) { return bound * kScoreBoundMargin <= threshold; }

}  // namespace sevrik
