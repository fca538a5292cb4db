#include "query/boolean_query/max_score_union.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "query/score_bound.h"
#include "query/term_pair_union.h"
#include "query/term_scorer.h"
#include "query/union.h"

namespace sevrik {
namespace {

constexpr size_t kWindowWords = kUnionWindowLen / 64;
// Each window is split in ranges of this many documents, each with its own split into
// essential and optional terms (with the threshold as it stands when the range begins).
constexpr uint32_t kRangeLen = 1024;

// Whether the block bounds of `term` hold: frequencies read, a bound that is not negative
// (nor NaN). The empty list of a word absent from one of its fields in a segment counts as
// reading frequencies (BlockSegmentPostings::empty), so it keeps the query pruned.
bool term_prunable(const TermScorer& term) { return term.reads_freqs() && term.upper_bound() >= 0.0f; }

bool member_prunable(const Scorer& scorer) {
  if (const auto* term = dynamic_cast<const TermScorer*>(&scorer)) return term_prunable(*term);
  if (const auto* pair = dynamic_cast<const TermPairUnion*>(&scorer)) {
    return term_prunable(pair->first()) && term_prunable(pair->second());
  }
  return false;
}

// One term of a member: what it holds in the window, and its bounds.
struct Leaf {
  TermScorer* term;
  float upper_bound;   // over all its documents
  float bound = 0.0f;  // over the current range
  std::array<uint64_t, kWindowWords> holds{};
  float* scores = nullptr;  // kUnionWindowLen entries, read only where `holds` is set

  explicit Leaf(TermScorer& t) : term(&t), upper_bound(t.upper_bound()) {}
  bool holds_slot(uint32_t k) const { return holds[k / 64] >> (k % 64) & 1; }
  void hold(uint32_t k, float score) {
    holds[k / 64] |= uint64_t{1} << (k % 64);
    scores[k] = score;
  }
};

// A member of the union: a term (one leaf) or a pair of terms (two, in the pair's order).
struct Member {
  Scorer* scorer;
  uint32_t first_leaf;
  bool is_pair;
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
  return std::all_of(members.begin(), members.end(), [](const ScorerPtr& s) { return member_prunable(*s); });
}

Result<void> max_score_union(std::vector<ScorerPtr> scorers, float threshold, const PruningCallback& callback) {
  std::optional<SevrikError> error;
  const auto note_error = [&](const Scorer& s) {
    if (!error) error = s.error();
  };

  // The union's members: those not exhausted already, in their order; and their terms.
  std::vector<Member> members;
  std::vector<Leaf> leaves;
  members.reserve(scorers.size());
  leaves.reserve(2 * scorers.size());
  for (ScorerPtr& s : scorers) {
    if (s->doc() == TERMINATED) {
      note_error(*s);
      continue;
    }
    members.push_back({s.get(), static_cast<uint32_t>(leaves.size()), false});
    if (auto* term = dynamic_cast<TermScorer*>(s.get())) {
      leaves.emplace_back(*term);
    } else {
      auto* pair = dynamic_cast<TermPairUnion*>(s.get());
      members.back().is_pair = true;
      leaves.emplace_back(pair->first());
      leaves.emplace_back(pair->second());
    }
  }
  // Taken from the thread for the call (a callback that searches again gets fresh tables).
  Scratch scratch = std::exchange(tls_scratch, Scratch());
  if (scratch.scores.size() < leaves.size() * kUnionWindowLen) scratch.scores.resize(leaves.size() * kUnionWindowLen);
  if (scratch.partial.size() < kUnionWindowLen) scratch.partial.assign(kUnionWindowLen, 0.0f);
  float* const partial = scratch.partial.data();
  for (size_t i = 0; i < leaves.size(); ++i) leaves[i].scores = scratch.scores.data() + i * kUnionWindowLen;

  // Whether the member has a document at or after `target` (else the union drops it in
  // the window that ends there).
  const auto member_reaches = [&](const Member& m, DocId target) {
    return TermPairUnion::reaches(*leaves[m.first_leaf].term, target) ||
           (m.is_pair && TermPairUnion::reaches(*leaves[m.first_leaf + 1].term, target));
  };
  // The score the member gives the window's slot `k`, summed as the member sums it; false
  // when it does not hold the slot.
  const auto member_score = [&](const Member& m, uint32_t k, float& out) {
    const Leaf& a = leaves[m.first_leaf];
    if (!m.is_pair) {
      if (!a.holds_slot(k)) return false;
      out = a.scores[k];
      return true;
    }
    const Leaf& b = leaves[m.first_leaf + 1];
    const bool in_a = a.holds_slot(k);
    const bool in_b = b.holds_slot(k);
    if (!in_a && !in_b) return false;
    float sum = 0.0f;
    if (in_a) sum = a.scores[k] + sum;
    if (in_b) sum = b.scores[k] + sum;
    out = sum;
    return true;
  };

  std::vector<uint32_t> order(members.size());  // the union's visiting order, by member index
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<uint32_t> by_bound(leaves.size());  // the live leaves, by bound
  std::vector<float> sought_bounds;               // sought_bounds[i]: bounds of the first i + 1 sought terms summed
  std::vector<uint32_t> visit;
  std::vector<uint32_t> candidates;
  std::vector<uint32_t> kept;
  std::vector<uint32_t> leaving;  // the members that run out in the window
  std::array<uint64_t, kWindowWords> in_window{};

  while (!order.empty()) {
    DocId start = TERMINATED;
    for (const Leaf& l : leaves) start = std::min(start, l.term->doc());
    if (start == TERMINATED) break;  // every term has ended
    const DocId horizon = start + kUnionWindowLen;
    for (Leaf& l : leaves) l.holds.fill(0);

    // The union's visiting order over the window; the members that run out in it leave.
    visit.clear();
    leaving.clear();
    for (size_t i = 0; i < order.size();) {
      const uint32_t j = order[i];
      visit.push_back(j);
      if (!member_reaches(members[j], horizon)) {
        leaving.push_back(j);
        order[i] = order.back();
        order.pop_back();
      } else {
        ++i;
      }
    }

    for (DocId lo = start; lo < horizon;) {
      const DocId range_start = lo;
      const DocId hi = std::min<DocId>(horizon, lo + kRangeLen);
      lo = hi;
      by_bound.clear();
      for (uint32_t i = 0; i < leaves.size(); ++i) {
        Leaf& l = leaves[i];
        if (l.term->doc() >= hi) continue;  // nothing in the range (or exhausted)
        l.bound = std::min(l.upper_bound, l.term->max_score_between(range_start, hi - 1));
        by_bound.push_back(i);
      }

      // Split into optional and essential terms by bound.
      std::stable_sort(by_bound.begin(), by_bound.end(),
                       [&](uint32_t a, uint32_t b) { return leaves[a].bound < leaves[b].bound; });
      size_t optional_count = 0;
      float bound_sum = 0.0f;
      for (uint32_t i : by_bound) {
        const float next = bound_sum + leaves[i].bound;
        if (!cannot_beat(next, threshold)) break;
        bound_sum = next;
        ++optional_count;
      }
      // No document of the range can beat the threshold: nothing is read there.
      if (optional_count == by_bound.size()) continue;
      const auto optional_terms = std::span(by_bound).first(optional_count);
      const auto essential_terms = std::span(by_bound).subspan(optional_count);

      // The terms read whole over the range and those sought to their documents. A document
      // that can beat the threshold holds an essential term; when the essential terms'
      // bounds summed cannot beat it either, it holds an optional term as well, and the
      // side with fewer documents is read.
      std::span<const uint32_t> read = essential_terms;
      std::span<const uint32_t> sought = optional_terms;
      if (optional_count > 0) {
        float essential_sum = 0.0f;
        uint64_t essential_docs = 0;
        uint64_t optional_docs = 0;
        for (uint32_t i : essential_terms) {
          essential_sum += leaves[i].bound;
          essential_docs += leaves[i].term->size_hint();
        }
        for (uint32_t i : optional_terms) optional_docs += leaves[i].term->size_hint();
        if (cannot_beat(essential_sum, threshold) && optional_docs < essential_docs) std::swap(read, sought);
      }
      sought_bounds.clear();
      bound_sum = 0.0f;
      for (uint32_t i : sought) sought_bounds.push_back(bound_sum += leaves[i].bound);

      for (uint32_t i : read) {
        Leaf& l = leaves[i];
        TermScorer& t = *l.term;
        DocId d = t.doc();
        if (d < range_start) d = t.seek(range_start);
        while (d < hi) {
          const uint32_t k = d - start;
          const float score = t.score();
          l.hold(k, score);
          in_window[k / 64] |= uint64_t{1} << (k % 64);
          partial[k] += score;
          d = t.advance();
        }
      }
      candidates.clear();
      for (size_t w = (range_start - start) / 64; w <= (hi - 1 - start) / 64; ++w) {
        for (uint64_t word = in_window[w]; word != 0; word &= word - 1) {
          candidates.push_back(static_cast<uint32_t>(w * 64 + std::countr_zero(word)));
        }
        in_window[w] = 0;
      }

      // The other terms, sought to the candidates that can still beat the threshold,
      // largest bound first.
      kept = candidates;
      for (size_t i = sought.size(); i-- > 0;) {
        Leaf& l = leaves[sought[i]];
        TermScorer& t = *l.term;
        const float rest = sought_bounds[i];
        size_t n = 0;
        for (uint32_t k : kept) {
          if (cannot_beat(partial[k] + rest, threshold)) continue;
          kept[n++] = k;
          const DocId target = start + k;
          DocId d = t.doc();
          if (d < target) d = t.seek(target);
          if (d == target) {
            const float score = t.score();
            l.hold(k, score);
            partial[k] += score;
          }
        }
        kept.resize(n);
      }

      // The survivors, summed as the union sums them, in document order.
      for (uint32_t k : kept) {
        if (cannot_beat(partial[k], threshold)) continue;
        float sum = 0.0f;
        for (uint32_t j : visit) {
          float score;
          if (member_score(members[j], k, score)) sum = score + sum;
        }
        if (sum > threshold) threshold = callback(start + k, sum);
      }
      for (uint32_t k : candidates) partial[k] = 0.0f;
    }

    // Every term now stands on its first document past the window, as in the union.
    for (Leaf& l : leaves) {
      if (l.term->doc() < horizon) l.term->seek(horizon);
    }
    for (uint32_t j : leaving) note_error(*members[j].scorer);
  }

  tls_scratch = std::move(scratch);
  for (const ScorerPtr& s : scorers) note_error(*s);
  if (error) return fail(std::move(*error));
  return {};
}

}  // namespace sevrik
