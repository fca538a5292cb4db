// Automaton: what steers a transducer stream. An automaton type provides
//
//   using State = ...;                         a small copyable value
//   State start() const;                       the state before any byte
//   State accept(const State&, uint8_t) const; the state after one more byte
//   bool is_match(const State&) const;         the bytes so far form an accepted key
//   bool may_match(const State&) const;        some continuation may still be accepted;
//                                              when false the stream skips the subtree
//
// MatchAll accepts every key. Thread safety: automata are immutable values.
#pragma once

#include <concepts>
#include <cstdint>

namespace sevrik::fst {

template <typename A>
concept Automaton = requires(const A& a, const typename A::State& s, uint8_t b) {
  { a.start() } -> std::convertible_to<typename A::State>;
  { a.accept(s, b) } -> std::convertible_to<typename A::State>;
  { a.is_match(s) } -> std::convertible_to<bool>;
  { a.may_match(s) } -> std::convertible_to<bool>;
};

struct MatchAll {
  struct State {};
  State start() const { return {}; }
  State accept(const State&, uint8_t) const { return {}; }
  bool is_match(const State&) const { return true; }
  bool may_match(const State&) const { return true; }
};

}  // namespace sevrik::fst
