// Levenshtein automata over UTF-8 bytes: for a query text and a largest edit distance (0, 1
// or 2), a deterministic automaton that reads a candidate's bytes and tells, state by
// state, how far the bytes read so far are from the text, or that no continuation can come
// within the distance any more (the dead state 0).
//
// Distances count code points, not bytes: inserting, deleting or substituting one character
// is one edit; with `transposition_cost_one`, swapping two adjacent characters is one edit
// as well (the "optimal string alignment" distance: no character is edited twice), otherwise
// it costs two.
//
//   const LevenshteinAutomatonBuilder& b = levenshtein_builder(1, true);
//   LevenshteinDfa dfa = b.build_dfa("test");          // whole candidates within 1 edit
//   uint32_t s = dfa.initial_state();
//   for (uint8_t byte : candidate) s = dfa.transition(s, byte);
//   dfa.distance(s);                                   // exact distance, or beyond
//
// The prefix form (`build_prefix_dfa`) accepts every candidate that begins with a text
// within the distance; its distance is that of the shortest such beginning.
//
// Bytes that cannot stand in UTF-8 (0x80-0xC1 as a first byte, 0xF5-0xFF, a missing
// continuation byte) lead to the dead state, except after a match in prefix form, where
// whatever follows is accepted. A query text with invalid bytes reads each one as U+FFFD.
//
// Thread safety: builders and automata are immutable once built and may be shared by any
// number of threads; the process-wide builder table is initialised once under concurrent
// first use.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sevrik::levenshtein {

inline constexpr uint32_t kDeadState = 0;
inline constexpr uint8_t kMaxSupportedDistance = 2;

// A state's distance: `exact` when within the automaton's largest distance, else beyond it.
struct Distance {
  bool exact = false;
  uint8_t value = 0;  // meaningful only when exact

  static Distance Exact(uint8_t d) { return {true, d}; }
  static Distance AtLeast() { return {false, 0}; }
  bool operator==(const Distance&) const = default;
};

// Bytes that every state treats alike share a byte class (each byte of the text's UTF-8
// forms has a class of its own; the others are told apart only by their UTF-8 role), and a
// state keeps one transition per class: a table of a few kilobytes rather than 1 KB a state.
class LevenshteinDfa {
 public:
  uint32_t initial_state() const { return initial_; }
  uint32_t transition(uint32_t state, uint8_t byte) const {
    return transitions_[size_t{state} * num_classes_ + classes_[byte]];
  }
  Distance distance(uint32_t state) const {
    const uint8_t d = distances_[state];
    return d == kBeyond ? Distance::AtLeast() : Distance::Exact(d);
  }
  // The number of states, the dead one included.
  uint32_t num_states() const { return static_cast<uint32_t>(distances_.size()); }

 private:
  friend class DfaBuilder;
  static constexpr uint8_t kBeyond = 0xFF;

  std::array<uint8_t, 256> classes_{};  // per byte, its class
  uint32_t num_classes_ = 1;
  std::vector<uint32_t> transitions_;   // num_classes_ per state, state 0 first
  std::vector<uint8_t> distances_;     // per state: the distance, or kBeyond
  uint32_t initial_ = kDeadState;
};

class LevenshteinAutomatonBuilder {
 public:
  // `max_distance` at most kMaxSupportedDistance.
  LevenshteinAutomatonBuilder(uint8_t max_distance, bool transposition_cost_one);

  uint8_t max_distance() const { return max_distance_; }
  bool transposition_cost_one() const { return transposition_cost_one_; }

  // The automaton of the candidates within the distance of `text`.
  LevenshteinDfa build_dfa(std::string_view text) const;
  // The automaton of the candidates having a beginning within the distance of `text`.
  LevenshteinDfa build_prefix_dfa(std::string_view text) const;

 private:
  uint8_t max_distance_;
  bool transposition_cost_one_;
};

// The process-wide builder for (distance, transposition), made on first use and shared from
// then on. `distance` at most kMaxSupportedDistance.
const LevenshteinAutomatonBuilder& levenshtein_builder(uint8_t distance, bool transposition_cost_one);

}  // namespace sevrik::levenshtein
