// DfaWrapper: a Levenshtein automaton as the automaton of a dictionary stream. A state
// matches when its distance is exact (within the automaton's largest distance); every
// state but the dead one may still lead to a match.
//
// Thread safety: immutable; shared read-only by the weight's segment operations.
#pragma once

#include <cstdint>
#include <utility>

#include "levenshtein/levenshtein.h"

namespace sevrik {

class DfaWrapper {
 public:
  using State = uint32_t;
  explicit DfaWrapper(levenshtein::LevenshteinDfa dfa) : dfa_(std::move(dfa)) {}

  State start() const { return dfa_.initial_state(); }
  State accept(State s, uint8_t byte) const { return dfa_.transition(s, byte); }
  bool is_match(State s) const { return dfa_.distance(s).exact; }
  bool may_match(State s) const { return s != levenshtein::kDeadState; }

  const levenshtein::LevenshteinDfa& dfa() const { return dfa_; }

 private:
  levenshtein::LevenshteinDfa dfa_;
};

}  // namespace sevrik
