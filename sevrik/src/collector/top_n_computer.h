// TopNComputer: the bounded candidate buffer of top-k collection.
//
// Candidates (score, document) are appended in arrival order into a buffer reserved once
// at 2 × max(1, top_n) and never grown. When it is full, a selection (not a sort) keeps
// the top_n best and the best score among the dropped ones becomes the threshold: later
// candidates scoring strictly below it are refused. Fed back to a weight, the threshold
// lets block-max pruning skip whole blocks. At the end the kept candidates are sorted.
//
// Result order: a before b when a's score is greater; equal scores by smaller document.
// Not-a-number scores sort after every real score, then by document, so the order is
// total and sorting is always well defined. Documents are segment-local ids (one segment)
// or DocAddress values (the merge of segments).
//
// Example, top_n 2 (capacity 4), documents 0…4 scoring 1, 5, 5, 3, 5: the first four
// fill the buffer; document 4 finds it full, the selection keeps (5, 1) and (5, 2) and
// the threshold becomes 3, then (5, 4) is appended. Sorted: (5, 1), (5, 2), (5, 4); the
// caller keeps the first two.
//
// Thread safety: belongs to one thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

namespace sevrik {

template <class D>
struct ScoredDoc {
  float score = 0.0f;
  D doc{};
};

// The result order above: whether `a` comes before `b`.
template <class D>
bool comes_before(const ScoredDoc<D>& a, const ScoredDoc<D>& b) {
  const bool a_nan = std::isnan(a.score);
  const bool b_nan = std::isnan(b.score);
  if (a_nan != b_nan) return b_nan;
  if (!a_nan && a.score != b.score) return a.score > b.score;
  return a.doc < b.doc;
}

template <class D>
class TopNComputer {
 public:
  explicit TopNComputer(size_t top_n) : top_n_(top_n), capacity_(2 * std::max<size_t>(1, top_n)) {
    buffer_.reserve(capacity_);
  }

  // Offers a candidate: refused when a threshold is set and `score` is strictly below it
  // (a score equal to it, and a not-a-number score, are taken). A full buffer is first
  // truncated to its top_n best, which sets the threshold.
  void push(float score, D doc) {
    if (threshold_ && score < *threshold_) return;
    if (buffer_.size() == capacity_) threshold_ = truncate_top_n();
    buffer_.push_back({score, doc});
  }

  // The threshold, none until the buffer first filled.
  std::optional<float> threshold() const { return threshold_; }

  // Keeps the top_n best candidates (the buffer holds more) and returns the best score
  // among those dropped. When that score is not a number, every dropped candidate had
  // no real score and any real score still matters: the result is then −∞.
  float truncate_top_n() {
    std::nth_element(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(top_n_), buffer_.end(),
                     comes_before<D>);
    const float cutoff = buffer_[top_n_].score;
    buffer_.resize(top_n_);
    return std::isnan(cutoff) ? -std::numeric_limits<float>::infinity() : cutoff;
  }

  // The top_n best candidates in result order. Consumes the buffer.
  std::vector<ScoredDoc<D>> into_sorted_vec() && {
    if (buffer_.size() > top_n_) truncate_top_n();
    std::sort(buffer_.begin(), buffer_.end(), comes_before<D>);
    return std::move(buffer_);
  }

 private:
  std::vector<ScoredDoc<D>> buffer_;
  size_t top_n_;
  size_t capacity_;
  std::optional<float> threshold_;
};

}  // namespace sevrik
