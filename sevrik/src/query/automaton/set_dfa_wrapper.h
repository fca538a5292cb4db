// SetDfaWrapper: a set of keys, held as an in-memory transducer (every output 0), as the
// automaton of a dictionary stream. A state is a node of the transducer or dead; a byte
// without a transition leads to the dead state, which never matches, so the stream prunes
// every branch of the dictionary that leaves the set. The keys accepted are exactly the
// keys of the set.
//
// Thread safety: immutable; shared read-only by the weight's segment operations.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>

#include "fst/fst.h"
#include "fst/node.h"

namespace sevrik {

class SetDfaWrapper {
 public:
  using State = uint64_t;  // a node address, or kDead
  static constexpr State kDead = std::numeric_limits<uint64_t>::max();

  explicit SetDfaWrapper(fst::Map map) : map_(std::move(map)) {}

  State start() const { return map_.as_fst().meta().root_address; }
  State accept(State s, uint8_t byte) const {
    fst::Node node;
    if (s == kDead || !map_.as_fst().node(s, node)) return kDead;
    const int i = node.find_input(byte);
    return i < 0 ? kDead : node.target(static_cast<uint32_t>(i));
  }
  bool is_match(State s) const {
    fst::Node node;
    return s != kDead && map_.as_fst().node(s, node) && node.is_final();
  }
  bool may_match(State s) const { return s != kDead; }

  const fst::Map& map() const { return map_; }

 private:
  fst::Map map_;
};

}  // namespace sevrik
