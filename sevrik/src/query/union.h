// Union: the disjunction of several scorers — every document that at least one member
// yields, once, in increasing order, scored by a combiner over the members that hold it.
//
// It works in windows of 4,096 consecutive document ids. `refill` drains every member up to
// the end of the window into a 4,096-bit bitmap (64 words) and, for a scoring combiner, a
// table of 4,096 per-document combiners; `advance` then delivers the window's documents by
// lowest-set-bit extraction, skipping empty words 64 documents at a time. Filling costs one
// bit and one combiner update per (member, document) pair; nothing is allocated per
// document (the bitmap lives in the union, the table is allocated once when it is built).
//
// Summation order (part of the contract: every path gives the same f32): the members are
// visited by position, each drained to the window's end before the next; a member that
// runs out is replaced by the last member, which is visited next. For one document the sum
// is 0.0, plus the score of the first member visited, plus the next, and so on.
//
// Kinds: members held directly as TermScorer values (direct calls) or through the
// interface (ScorerPtr), each with SumWithCoordsCombiner or DoNothingCombiner (no table;
// every document scores 1.0).
//
// Thread safety: belongs to one thread.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "query/member.h"
#include "query/score_combiner.h"
#include "query/scorer.h"

namespace sevrik {

inline constexpr uint32_t kUnionWindowLen = 4096;

template <class Member, class Combiner>
class Union final : public Scorer {
 public:
  static constexpr size_t kWords = kUnionWindowLen / 64;

  // Keeps the members not already exhausted, in their order, and stands on the first
  // document (TERMINATED when there is none). `combiner` is the value every slot starts
  // from (the factory's value).
  Union(std::vector<Member> members, Combiner combiner = Combiner()) {
    members_.reserve(members.size());
    for (Member& m : members) {
      if (deref(m).doc() != TERMINATED) {
        members_.push_back(std::move(m));
      } else if (!dropped_error_) {
        dropped_error_ = deref(m).error();
      }
    }
    if constexpr (Combiner::kScores) slots_.assign(kUnionWindowLen, combiner);
    if (refill()) {
      advance();
    } else {
      current_doc_ = TERMINATED;
    }
  }

  DocId advance() override {
    if (deliver()) return current_doc_;
    if (!refill()) return current_doc_ = TERMINATED;
    deliver();
    return current_doc_;
  }

  DocId seek(DocId target) override {
    if (current_doc_ >= target) return current_doc_;
    const uint32_t gap = target - window_start_;
    if (gap < kUnionWindowLen) {
      const size_t w = gap / 64;
      for (size_t i = cursor_; i < w; ++i) drop_word(i);
      cursor_ = w;
      while (current_doc_ < target) advance();
      return current_doc_;
    }
    for (size_t i = cursor_; i < kWords; ++i) drop_word(i);
    cursor_ = kWords;
    for (size_t i = 0; i < members_.size();) {
      auto& m = deref(members_[i]);
      if (m.doc() < target) m.seek(target);
      if (m.doc() == TERMINATED) {
        remove_member(i);
      } else {
        ++i;
      }
    }
    if (!refill()) return current_doc_ = TERMINATED;
    return advance();
  }

  size_t fill_buffer(DocBuffer buffer) override { return default_fill_buffer(*this, buffer); }
  DocId doc() const override { return current_doc_; }
  // The largest hint among the remaining members.
  uint32_t size_hint() const override {
    uint32_t hint = 0;
    for (const Member& m : members_) hint = std::max(hint, deref(m).size_hint());
    return hint;
  }
  uint32_t count(const AliveBitSet& alive) override { return default_count(*this, alive); }
  // Counts window by window with popcounts, without delivering documents one by one.
  uint32_t count_including_deleted() override {
    if (current_doc_ == TERMINATED) return 0;
    uint32_t n = 1 + take_popcount(cursor_);
    while (refill<false>()) n += take_popcount(0);
    cursor_ = kWords;
    current_doc_ = TERMINATED;
    return n;
  }
  float score() override { return current_score_; }
  // The first damage of a member dropped on exhaustion, else of a remaining member.
  std::optional<SevrikError> error() const override {
    if (dropped_error_) return dropped_error_;
    for (const Member& m : members_) {
      if (auto e = deref(m).error()) return e;
    }
    return std::nullopt;
  }

 private:
  // Fills a new window from the smallest member document; false when no member is left.
  // Counting (kScore false) only sets the bits: the union is consumed and its slots are
  // never read again.
  template <bool kScore = true>
  bool refill() {
    if (members_.empty()) return false;
    DocId m = TERMINATED;
    for (const Member& member : members_) m = std::min(m, deref(member).doc());
    window_start_ = m;
    cursor_ = 0;
    current_doc_ = m;
    const DocId horizon = m + kUnionWindowLen;
    for (size_t i = 0; i < members_.size();) {
      auto& member = deref(members_[i]);
      DocId d = member.doc();
      bool exhausted = false;
      while (d < horizon) {
        const uint32_t k = d - m;
        bits_[k / 64] |= uint64_t{1} << (k % 64);
        if constexpr (Combiner::kScores && kScore) slots_[k].update(member);
        d = member.advance();
        if (d == TERMINATED) {
          exhausted = true;
          break;
        }
      }
      if (exhausted) {
        remove_member(i);
      } else {
        ++i;
      }
    }
    return true;
  }

  // Takes the next buffered document of the window; false when the window is used up.
  bool deliver() {
    while (cursor_ < kWords) {
      uint64_t& word = bits_[cursor_];
      if (word != 0) {
        const uint32_t delta = static_cast<uint32_t>(cursor_ * 64 + std::countr_zero(word));
        word &= word - 1;
        current_doc_ = window_start_ + delta;
        if constexpr (Combiner::kScores) {
          current_score_ = slots_[delta].score();
          slots_[delta].clear();
        } else {
          current_score_ = Combiner().score();
        }
        return true;
      }
      ++cursor_;
    }
    return false;
  }

  // Forgets the buffered documents of word `i` (their slots are cleared as well).
  void drop_word(size_t i) {
    if constexpr (Combiner::kScores) {
      for (uint64_t word = bits_[i]; word != 0; word &= word - 1) slots_[i * 64 + std::countr_zero(word)].clear();
    }
    bits_[i] = 0;
  }

  // The set bits of words `from` … 63, which are then cleared (their slots are left as
  // they are: only counting reads the window this way, and it consumes the union).
  uint32_t take_popcount(size_t from) {
    uint32_t n = 0;
    for (size_t i = from; i < kWords; ++i) {
      n += static_cast<uint32_t>(std::popcount(bits_[i]));
      bits_[i] = 0;
    }
    return n;
  }

  void remove_member(size_t i) {
    if (!dropped_error_) {
      if (auto e = deref(members_[i]).error()) dropped_error_ = std::move(e);
    }
    if (i + 1 != members_.size()) members_[i] = std::move(members_.back());
    members_.pop_back();
  }

  std::vector<Member> members_;
  std::array<uint64_t, kWords> bits_{};
  std::vector<Combiner> slots_;  // empty for a combiner that does not score
  size_t cursor_ = kWords;
  DocId window_start_ = 0;
  DocId current_doc_ = 0;
  float current_score_ = 0.0f;
  std::optional<SevrikError> dropped_error_;
};

}  // namespace sevrik
