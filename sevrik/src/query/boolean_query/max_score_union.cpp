#include "query/boolean_query/max_score_union.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "query/term_pair_union.h"
#include "query/term_scorer.h"
#include "query/union.h"

namespace sevrik {
namespace {

constexpr size_t kWindowWords = kUnionWindowLen / 64;

// Sums of bounds (and of scores, for the early checks) are taken in another order than the
// scores they bound; the margin keeps a rounding from letting a score past its bound (far
// more than n ulps for any query's n).
constexpr float kMargin = 1.0f + 1.0f / 4096.0f;

bool cannot_beat(float bound, float threshold) { return bound * kMargin <= threshold; }

// A score no document of `scorer` exceeds; none when it is not a member this loop takes.
std::optional<float> member_bound(const Scorer& scorer) {
  if (const auto* term = dynamic_cast<const TermScorer*>(&scorer)) return term->upper_bound();
  if (const auto* pair = dynamic_cast<const TermPairUnion*>(&scorer)) return pair->upper_bound();
  return std::nullopt;
}

// The working state of one member: its scorer, bounds, and what it holds in the window.
struct Member {
  Scorer* scorer;
  TermScorer* term;     // the scorer when it is a term scorer
  TermPairUnion* pair;  // the scorer when it is a pair
  float upper_bound;    // over all its documents
  float bound = 0.0f;   // over the current window

  // The bound over the documents from the current one through `last`.
  float bound_through(DocId last) {
    const float blocks = term ? term->max_score_through(last) : pair->max_score_through(last);
    return std::min(upper_bound, blocks);
  }
  bool exhausted = false;
  std::array<uint64_t, kWindowWords> holds{};
  float* scores;  // kUnionWindowLen entries, read only where `holds` is set
};

// The tables of one call, kept per thread between calls so that a search over many segments
// does not allocate (and fault in) them for every segment. `partial` is all zeros between
// windows.
struct Scratch {
  std::vector<float> scores;
  std::vector<float> partial;
};

thread_local Scratch tls_scratch;

}  // namespace

bool prunable_members(const std::vector<ScorerPtr>& members) {
  return std::all_of(members.begin(), members.end(), [](const ScorerPtr& s) {
    const auto bound = member_bound(*s);
    return bound && *bound >= 0.0f;
  });
}

Result<void> max_score_union(std::vector<ScorerPtr> scorers, float threshold, const PruningCallback& callback) {
  std::optional<SevrikError> error;
  const auto note_error = [&](const Scorer& s) {
    if (!error) error = s.error();
  };

  // The union's members: those not exhausted already, in their order.
  std::vector<Member> members;
  members.reserve(scorers.size());
  // Taken from the thread for the call (a callback that searches again gets fresh tables).
  Scratch scratch = std::exchange(tls_scratch, Scratch());
  if (scratch.scores.size() < scorers.size() * kUnionWindowLen) scratch.scores.resize(scorers.size() * kUnionWindowLen);
  if (scratch.partial.size() < kUnionWindowLen) scratch.partial.assign(kUnionWindowLen, 0.0f);
  float* const score_table = scratch.scores.data();
  float* const partial = scratch.partial.data();
  for (ScorerPtr& s : scorers) {
    if (s->doc() == TERMINATED) {
      note_error(*s);
      continue;
    }
    members.push_back({s.get(), dynamic_cast<TermScorer*>(s.get()), dynamic_cast<TermPairUnion*>(s.get()), *member_bound(*s)});
    members.back().scores = score_table + (members.size() - 1) * kUnionWindowLen;
  }

  std::vector<uint32_t> order(members.size());  // the union's visiting order, by member index
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<uint32_t> by_bound;
  std::vector<float> optional_bounds;  // optional_bounds[i]: bounds of by_bound[0..i] summed
  std::vector<uint32_t> visit;
  std::vector<uint32_t> candidates;
  std::vector<uint32_t> kept;
  std::array<uint64_t, kWindowWords> in_window{};

  while (!order.empty()) {
    DocId start = TERMINATED;
    for (uint32_t j : order) start = std::min(start, members[j].scorer->doc());
    const DocId horizon = start + kUnionWindowLen;
    for (uint32_t j : order) members[j].bound = members[j].bound_through(horizon - 1);

    // Split into optional and essential members by bound.
    by_bound = order;
    std::stable_sort(by_bound.begin(), by_bound.end(),
                     [&](uint32_t a, uint32_t b) { return members[a].bound < members[b].bound; });
    size_t optional_count = 0;
    optional_bounds.clear();
    float bound_sum = 0.0f;
    for (uint32_t j : by_bound) {
      const float next = bound_sum + members[j].bound;
      if (!cannot_beat(next, threshold)) break;
      bound_sum = next;
      optional_bounds.push_back(next);
      ++optional_count;
    }

    // The essential members, read whole over the window.
    for (uint32_t j : order) members[j].holds.fill(0);
    for (size_t i = optional_count; i < by_bound.size(); ++i) {
      Member& m = members[by_bound[i]];
      Scorer& s = *m.scorer;
      for (DocId d = s.doc(); d < horizon;) {
        const uint32_t k = d - start;
        const float score = s.score();
        m.holds[k / 64] |= uint64_t{1} << (k % 64);
        m.scores[k] = score;
        in_window[k / 64] |= uint64_t{1} << (k % 64);
        partial[k] += score;
        d = s.advance();
        if (d == TERMINATED) {
          m.exhausted = true;
          break;
        }
      }
    }
    candidates.clear();
    for (size_t w = 0; w < kWindowWords; ++w) {
      for (uint64_t word = in_window[w]; word != 0; word &= word - 1) {
        candidates.push_back(static_cast<uint32_t>(w * 64 + std::countr_zero(word)));
      }
      in_window[w] = 0;
    }

    // The optional members, sought to the candidates that can still beat the threshold.
    kept = candidates;
    for (size_t i = optional_count; i-- > 0;) {
      Member& m = members[by_bound[i]];
      Scorer& s = *m.scorer;
      const float rest = optional_bounds[i];
      size_t n = 0;
      for (uint32_t k : kept) {
        if (cannot_beat(partial[k] + rest, threshold)) continue;
        kept[n++] = k;
        if (m.exhausted) continue;
        const DocId target = start + k;
        DocId d = s.doc();
        if (d < target) d = s.seek(target);
        if (d == TERMINATED) {
          m.exhausted = true;
        } else if (d == target) {
          const float score = s.score();
          m.holds[k / 64] |= uint64_t{1} << (k % 64);
          m.scores[k] = score;
          partial[k] += score;
        }
      }
      kept.resize(n);
      if (!m.exhausted && s.doc() < horizon && s.seek(horizon) == TERMINATED) m.exhausted = true;
    }

    // The union's visiting order over the window; the members that ran out leave it.
    visit.clear();
    for (size_t i = 0; i < order.size();) {
      const uint32_t j = order[i];
      visit.push_back(j);
      if (members[j].exhausted) {
        note_error(*members[j].scorer);
        order[i] = order.back();
        order.pop_back();
      } else {
        ++i;
      }
    }

    for (uint32_t k : kept) {
      if (cannot_beat(partial[k], threshold)) continue;
      float sum = 0.0f;
      for (uint32_t j : visit) {
        const Member& m = members[j];
        if (m.holds[k / 64] >> (k % 64) & 1) sum = m.scores[k] + sum;
      }
      if (sum > threshold) threshold = callback(start + k, sum);
    }
    for (uint32_t k : candidates) partial[k] = 0.0f;
  }

  tls_scratch = std::move(scratch);
  for (const ScorerPtr& s : scorers) note_error(*s);
  if (error) return fail(std::move(*error));
  return {};
}

}  // namespace sevrik
