#include "query/phrase_query/phrase_scorer.h"

#include <algorithm>

#include "common/panic.h"

namespace sevrik {
namespace {

uint32_t distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// A bound raised by 2^-20 of itself: f32 evaluations of BM25 are each within a few units in
// the last place of their exact values, so a frequency evaluated lower than another can
// still come out a rounding above it; the raised value is above both.
float raised(float bound) { return bound * (1.0f + 0x1p-20f); }

// Appends (position, displacement) to the output candidates; a position equal to the last
// one appended keeps the smaller displacement.
void add_candidate(std::vector<uint32_t>& positions, std::vector<uint32_t>& slops, uint32_t position,
                   uint32_t displacement) {
  if (!positions.empty() && positions.back() == position) {
    slops.back() = std::min(slops.back(), displacement);
  } else {
    positions.push_back(position);
    slops.push_back(displacement);
  }
}

bool has_equal_pair(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right) {
  size_t i = 0, j = 0;
  while (i < left.size() && j < right.size()) {
    if (left[i] == right[j]) return true;
    if (left[i] < right[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return false;
}

// Some l of `left` and r of `right` with |l − r| ≤ slop; walks both lists, advancing the
// smaller side.
bool has_pair_within_slop(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right, uint32_t slop) {
  size_t i = 0, j = 0;
  while (i < left.size() && j < right.size()) {
    if (distance(left[i], right[j]) <= slop) return true;
    if (left[i] < right[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return false;
}

// Two-term occurrences within the slop: a match consumes the right position and every
// candidate up to it.
uint32_t count_two_term_slop_matches(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right,
                                     uint32_t slop) {
  uint32_t count = 0;
  size_t i = 0, j = 0;
  while (i < left.size() && j < right.size()) {
    const uint32_t l = left[i];
    const uint32_t r = right[j];
    if (distance(l, r) <= slop) {
      ++count;
      ++j;
      ++i;
      while (i < left.size() && left[i] <= r) ++i;
    } else if (l < r) {
      ++i;
    } else {
      ++j;
    }
  }
  return count;
}

}  // namespace

uint32_t intersection_count_with_carrying_slop(std::vector<uint32_t>& left, std::vector<uint32_t>& left_slops,
                                               const std::vector<uint32_t>& right, uint32_t slop, bool emit,
                                               std::vector<uint32_t>& out_positions,
                                               std::vector<uint32_t>& out_slops) {
  if (left.empty() || right.empty()) {
    if (emit) {
      left.clear();
      left_slops.clear();
    }
    return 0;
  }
  out_positions.clear();
  out_slops.clear();
  auto carried = [&](size_t k) -> uint32_t { return k < left_slops.size() ? left_slops[k] : 0; };
  // Displacements are summed in 64 bits: a carried displacement is at most `slop`, so the
  // sum cannot wrap and every comparison with `slop` is exact.
  size_t i = 0, j = 0;
  uint32_t count = 0;
  while (i < left.size() && j < right.size()) {
    const uint32_t c = carried(i);
    const uint32_t l = left[i];
    const uint32_t r = right[j];
    const uint64_t t = uint64_t{distance(l, r)} + c;
    if (t > slop) {
      if (l >= r) {
        ++j;
      } else {
        ++i;
      }
      continue;
    }
    if (emit) {
      const uint32_t lo = std::min(l, r);
      const uint32_t hi = std::max(l, r);
      // The low side: left when l < r, otherwise right (equal values count as right).
      const std::vector<uint32_t>& low = l < r ? left : right;
      size_t k = l < r ? i : j;
      uint32_t displacement = static_cast<uint32_t>(t);
      add_candidate(out_positions, out_slops, lo, displacement);
      for (++k; k < low.size() && low[k] <= hi; ++k) {
        displacement = c + (hi - low[k]);
        add_candidate(out_positions, out_slops, low[k], displacement);
      }
      add_candidate(out_positions, out_slops, hi, displacement);
    }
    ++count;
    ++i;
    ++j;
  }
  if (emit) {
    if (i < left.size()) {
      // Right exhausted: the rest of left still within the slop of right's last position.
      const uint32_t last = right.back();
      for (size_t k = i; k < left.size(); ++k) {
        const uint64_t t = uint64_t{distance(left[k], last)} + carried(k);
        if (t <= slop) add_candidate(out_positions, out_slops, left[k], static_cast<uint32_t>(t));
      }
    } else if (j < right.size()) {
      // Left exhausted: the rest of right within the slop of left's last candidate.
      const uint32_t last = left.back();
      const uint32_t c = left_slops.empty() ? 0 : left_slops.back();
      for (size_t k = j; k < right.size(); ++k) {
        const uint64_t t = uint64_t{distance(right[k], last)} + c;
        if (t <= slop) add_candidate(out_positions, out_slops, right[k], static_cast<uint32_t>(t));
      }
    }
    std::swap(left, out_positions);
    std::swap(left_slops, out_slops);
    out_positions.clear();
    out_slops.clear();
  }
  return count;
}

namespace {

// When one list is this many times longer than the other, the walks below look up each
// value of the short list in the long one by galloping instead of stepping through it.
constexpr size_t kGallopRatio = 8;

// The first index from `from` whose value is at least `value` (`list.size()` if none):
// doubling steps, then a binary search within the last step.
size_t gallop_to(const std::vector<uint32_t>& list, size_t from, uint32_t value) {
  size_t step = 1;
  size_t lo = from;
  size_t hi = from;
  while (hi < list.size() && list[hi] < value) {
    lo = hi + 1;
    hi += step;
    step *= 2;
  }
  hi = std::min(hi, list.size());
  return static_cast<size_t>(std::lower_bound(list.begin() + static_cast<std::ptrdiff_t>(lo),
                                              list.begin() + static_cast<std::ptrdiff_t>(hi), value) -
                             list.begin());
}

// The equal pairs of two sorted lists, each value paired at most once, as the two-index
// walk finds them (on equality both sides move on, otherwise the side on the smaller
// value): `on_step(i, paired)` for each index i of `left` the walk stands on when it steps,
// `paired` telling whether left[i] was paired then; every pair is reported once. Gallops
// through `right` when it is much longer than `left` (reporting the pairs only); otherwise
// steps without branching on the comparisons. The pairs are the same either way.
template <class OnStep>
void for_each_equal_pair(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right, OnStep&& on_step) {
  size_t i = 0, j = 0;
  if (right.size() > kGallopRatio * left.size()) {
    for (; i < left.size() && j < right.size(); ++i) {
      j = gallop_to(right, j, left[i]);
      if (j < right.size() && right[j] == left[i]) {
        on_step(i, true);
        ++j;
      }
    }
    return;
  }
  while (i < left.size() && j < right.size()) {
    const uint32_t a = left[i];
    const uint32_t b = right[j];
    on_step(i, a == b);
    i += a <= b ? 1 : 0;
    j += b <= a ? 1 : 0;
  }
}

// Counting by marks (below) pays for itself from about this many values in the two lists.
constexpr size_t kMarkMinValues = 32;
// The largest value counted by marks: the mark table is at most this many bytes.
constexpr uint32_t kMarkLimit = 1u << 20;

// Whether every value is above the one before it: a term's positions in a document are,
// unless two of its tokens share a position or the list is damaged.
bool strictly_increasing(const std::vector<uint32_t>& list) {
  uint32_t out_of_order = 0;
  for (size_t i = 1; i < list.size(); ++i) out_of_order |= list[i] <= list[i - 1] ? 1u : 0u;
  return out_of_order == 0;
}

// One byte per value, all zero between calls; kept per thread so that no call allocates once
// it has grown.
thread_local std::vector<uint8_t> tls_marks;

// The equal pairs of two strictly increasing lists, neither empty: each value of one then
// pairs with at most one of the other, so the walk counts the values they share. The
// shorter list's values are marked in a table and the longer one's looked up, up to the
// last marked value: independent loads and stores instead of the walk's chain of
// dependent comparisons. False, with nothing counted, when a list is out of order or the
// values are too large for the table.
bool count_shared_by_marks(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right, uint32_t& count) {
  const std::vector<uint32_t>& marked = left.size() <= right.size() ? left : right;
  const std::vector<uint32_t>& probed = left.size() <= right.size() ? right : left;
  const uint32_t top = marked.back();
  if (top >= kMarkLimit || !strictly_increasing(marked) || !strictly_increasing(probed)) return false;
  if (tls_marks.size() <= top) tls_marks.resize(size_t{top} + 1, 0);
  uint8_t* const marks = tls_marks.data();
  const auto probed_end = std::upper_bound(probed.begin(), probed.end(), top);
  for (uint32_t v : marked) marks[v] = 1;
  uint32_t n = 0;
  for (auto it = probed.begin(); it != probed_end; ++it) n += marks[*it];
  for (uint32_t v : marked) marks[v] = 0;
  count = n;
  return true;
}

}  // namespace

uint32_t count_equal_pairs(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right) {
  uint32_t count = 0;
  // A long right list against a short left one is galloped through (for_each_equal_pair).
  const bool gallops = right.size() > kGallopRatio * left.size();
  if (!gallops && !left.empty() && !right.empty() && left.size() + right.size() >= kMarkMinValues &&
      count_shared_by_marks(left, right, count)) {
    return count;
  }
  for_each_equal_pair(left, right, [&](size_t, bool paired) { count += paired ? 1 : 0; });
  return count;
}

size_t intersection_exact_in_place(std::vector<uint32_t>& left, const std::vector<uint32_t>& right) {
  size_t written = 0;
  // written ≤ i: a step writes over a value already read (or over itself).
  for_each_equal_pair(left, right, [&](size_t i, bool paired) {
    left[written] = left[i];
    written += paired ? 1 : 0;
  });
  left.resize(written);
  return written;
}

PhraseScorer PhraseScorer::new_with_offset(std::vector<std::pair<uint64_t, SegmentPostings>> term_postings,
                                           std::optional<Bm25Weight> bm25, FieldNormReader fieldnorms, uint32_t slop,
                                           uint64_t base_offset, std::optional<SegmentLengths> block_lengths) {
  uint64_t top = 0;
  for (const auto& [offset, postings] : term_postings) top = std::max(top, offset);
  top += base_offset;
  const size_t term_count = term_postings.size();
  std::vector<PostingsWithOffset> sets;
  sets.reserve(term_count);
  for (auto& [offset, postings] : term_postings) {
    sets.emplace_back(std::move(postings), static_cast<uint32_t>(top - offset));
  }
  PhraseScorer scorer(Members::build(std::move(sets)), term_count, std::move(bm25), std::move(fieldnorms), slop);
  if (scorer.bm25_) scorer.block_lengths_ = block_lengths;
  if (scorer.doc() != TERMINATED && !scorer.phrase_match()) scorer.advance();
  return scorer;
}

PhraseScorer::PhraseScorer(Members members, size_t term_count, std::optional<Bm25Weight> bm25,
                           FieldNormReader fieldnorms, uint32_t slop)
    : members_(std::move(members)),
      term_count_(term_count),
      bm25_(std::move(bm25)),
      fieldnorms_(std::move(fieldnorms)),
      slop_(slop) {
  for (auto* list : {&candidates_, &next_positions_, &carried_slops_, &out_positions_, &out_slops_}) {
    list->reserve(kPhrasePositionListCapacity);
  }
}

PostingsWithOffset& PhraseScorer::member(size_t i) {
  if (i == 0) return members_.left();
  if (i == 1) return members_.right();
  return members_.others()[i - 2];
}

bool PhraseScorer::phrase_match() {
  member(0).positions(candidates_);
  if (slop_ > 0) carried_slops_.clear();
  for (size_t i = 1; i + 1 < term_count_; ++i) {
    member(i).positions(next_positions_);
    if (slop_ > 0) {
      intersection_count_with_carrying_slop(candidates_, carried_slops_, next_positions_, slop_, true, out_positions_,
                                            out_slops_);
    } else {
      intersection_exact_in_place(candidates_, next_positions_);
    }
    if (candidates_.empty()) {
      if (bm25_) phrase_freq_ = 0;
      return false;
    }
  }
  member(term_count_ - 1).positions(next_positions_);
  if (bm25_) {
    uint32_t count;
    if (slop_ == 0) {
      count = count_equal_pairs(candidates_, next_positions_);
    } else if (term_count_ > 2) {
      count = intersection_count_with_carrying_slop(candidates_, carried_slops_, next_positions_, slop_, false,
                                                    out_positions_, out_slops_);
    } else {
      count = count_two_term_slop_matches(candidates_, next_positions_, slop_);
    }
    phrase_freq_ = count;
    return count > 0;
  }
  if (slop_ == 0) return has_equal_pair(candidates_, next_positions_);
  return has_pair_within_slop(candidates_, next_positions_, slop_);
}

const std::vector<uint32_t>& PhraseScorer::phrase_positions() {
  intersection_exact_in_place(candidates_, next_positions_);
  return candidates_;
}

DocId PhraseScorer::advance() {
  for (;;) {
    const DocId d = members_.advance();
    if (d == TERMINATED || phrase_match()) return d;
  }
}

DocId PhraseScorer::seek(DocId target) {
  const DocId d = members_.seek(target);
  if (d == TERMINATED || phrase_match()) return d;
  return advance();
}

size_t PhraseScorer::first_bounding_member() const {
  // Each occurrence counted consumes one position of the last member; exact phrases and
  // two terms consume one position of every member. With a slop over three terms and more
  // the candidates carried from member to member can outnumber a member's positions, so
  // only the last member bounds the count.
  return slop_ == 0 || term_count_ == 2 ? 0 : term_count_ - 1;
}

float PhraseScorer::candidate_bound() {
  size_t i = first_bounding_member();
  uint32_t least = member(i).term_freq();
  for (++i; i < term_count_; ++i) least = std::min(least, member(i).term_freq());
  return raised(bm25_->score(fieldnorms_.fieldnorm_id(doc()), least));
}

float PhraseScorer::block_bound() {
  if (!block_model_) block_model_ = bm25_->for_segment_with_norms(block_lengths_->tokens, block_lengths_->norm_docs);
  size_t i = first_bounding_member();
  float bound = member(i).block_cursor().block_max_score(fieldnorms_, *block_model_);
  for (++i; i < term_count_; ++i) {
    bound = std::min(bound, member(i).block_cursor().block_max_score(fieldnorms_, *block_model_));
  }
  return raised(bound);
}

DocId PhraseScorer::block_last_doc() {
  DocId last = member(0).block_cursor().skip_reader().last_doc_in_block();
  for (size_t i = 1; i < term_count_; ++i) {
    last = std::min(last, member(i).block_cursor().skip_reader().last_doc_in_block());
  }
  return last;
}

float PhraseScorer::score() {
  if (!bm25_) return 1.0f;
  return bm25_->score(fieldnorms_.fieldnorm_id(doc()), phrase_freq_);
}

}  // namespace sevrik
