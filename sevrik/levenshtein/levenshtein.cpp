// How an automaton is built.
//
// Characters first. A candidate read so far is described by one row of the edit-distance
// table against the query text q (n code points): row[i] = the distance between the
// candidate and q's first i characters. Values are capped at max + 1, "too far", which is
// what makes the set of rows finite. With transposition a second vector rides along:
// swap[i] = (row two characters back)[i - 2] + 1 when q[i - 1] equals the character read
// last, else too far — the cost of a swap should the next character be q[i - 2]. A pair
// (row, swap) is a state of the character automaton; the next character's row is
//
//   next[0] = row[0] + 1
//   next[i] = min(row[i] + 1, next[i - 1] + 1, row[i - 1] + (q[i - 1] != c), swap[i] if q[i - 2] == c)
//
// Only the distinct characters of q, and "any other character", can lead to different
// rows, so each state has at most n + 1 character transitions. A state whose entries are
// all too far is dead. Reachable states are found breadth first from the row 0, 1, ..., n.
//
// Then bytes. Each character state becomes a byte state with a transition per byte class
// (levenshtein.h): the trie's bytes below are classes of their own, and every other byte
// is handled by its UTF-8 role alone (ASCII, continuation, the first byte of a sequence of
// 2, 3 or 4, or no UTF-8 at all), so one class per role holds them. The UTF-8
// forms of q's characters are laid out as a small trie; a character state gets one byte
// state per inner trie node (the bytes of a multi-byte character read so far), and bytes
// off the trie go to shared "pending" states that read the remaining continuation bytes of
// some other character and then take the state's "other" transition.
//
// In prefix form, the first state whose row[n] is within the distance becomes an accepting
// sink (one per distance) that takes every byte back to itself.
#include "levenshtein/levenshtein.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace sevrik::levenshtein {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes `text` leniently: a byte that does not start a well-formed sequence reads as U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t b = p[i];
    size_t len = 0;
    char32_t cp = 0;
    if (b < 0x80) {
      len = 1, cp = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, cp = b & 0x07;
    }
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))) {
      ok = false;
    }
    if (!ok) {
      out.push_back(kReplacement);
      ++i;
    } else {
      out.push_back(cp);
      i += len;
    }
  }
  return out;
}

std::string encode_utf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// The number of bytes of the sequence a first byte opens; 0 when it opens none.
int utf8_sequence_len(uint8_t b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

}  // namespace

// Builds one automaton; see the top of this file.
class DfaBuilder {
 public:
  DfaBuilder(std::string_view text, uint8_t max_distance, bool transposition, bool prefix)
      : max_(max_distance), cap_(static_cast<uint8_t>(max_distance + 1)), transposition_(transposition), prefix_(prefix) {
    query_ = decode_utf8(text);
    n_ = query_.size();
    // Distinct characters, each with the query positions it fills.
    for (char32_t c : query_) {
      if (std::find(alphabet_.begin(), alphabet_.end(), c) == alphabet_.end()) alphabet_.push_back(c);
    }
    query_class_.reserve(n_);
    for (char32_t c : query_) {
      query_class_.push_back(static_cast<int>(std::find(alphabet_.begin(), alphabet_.end(), c) - alphabet_.begin()));
    }
    // The trie of the alphabet's UTF-8 forms; node 0 is the root.
    trie_.emplace_back();
    for (size_t k = 0; k < alphabet_.size(); ++k) {
      const std::string bytes = encode_utf8(alphabet_[k]);
      uint32_t node = 0;
      for (size_t j = 0; j < bytes.size(); ++j) {
        const auto b = static_cast<uint8_t>(bytes[j]);
        const bool last = j + 1 == bytes.size();
        auto it = std::find_if(trie_[node].children.begin(), trie_[node].children.end(),
                               [b](const TrieEdge& e) { return e.byte == b; });
        if (it != trie_[node].children.end()) {
          node = it->target;
          continue;
        }
        if (last) {
          trie_[node].children.push_back({b, kLeaf, static_cast<int>(k)});
        } else {
          const auto child = static_cast<uint32_t>(trie_.size());
          trie_[node].children.push_back({b, child, -1});
          trie_.emplace_back();
          trie_.back().remaining = static_cast<int>(bytes.size() - j - 1);
          node = child;
        }
      }
    }
    assign_byte_classes();
  }

  LevenshteinDfa build() {
    new_state(LevenshteinDfa::kBeyond);  // the dead state, all of its transitions to itself
    accepting_.assign(cap_, kDeadState);

    Key start(2 * (n_ + 1), cap_);
    for (size_t i = 0; i <= n_; ++i) start[i] = static_cast<uint8_t>(std::min<size_t>(i, cap_));
    dfa_.initial_ = state_for(start);

    std::vector<uint32_t> targets(alphabet_.size() + 1);
    while (!pending_rows_.empty()) {
      auto [key, id] = std::move(pending_rows_.front());
      pending_rows_.pop_front();
      for (size_t k = 0; k <= alphabet_.size(); ++k) {
        targets[k] = state_for(step(key, k < alphabet_.size() ? static_cast<int>(k) : -1));
      }
      fill_bytes(id, 0, targets);
    }
    return std::move(dfa_);
  }

 private:
  using Key = std::vector<uint8_t>;  // row[0..n] then swap[0..n]
  static constexpr uint32_t kLeaf = UINT32_MAX;

  struct TrieEdge {
    uint8_t byte;
    uint32_t target;  // kLeaf when the byte completes a character
    int char_class;   // the completed character, when target is kLeaf
  };
  struct TrieNode {
    std::vector<TrieEdge> children;
    int remaining = 0;  // continuation bytes still to come below this node
  };

  // The classes of levenshtein.h: one per byte of the trie, then one per UTF-8 role of the
  // bytes left (the role is all fill_bytes, pending and the sinks look at for them).
  void assign_byte_classes() {
    // Every byte is in exactly one class, so there are at most 256: ids fit a byte.
    constexpr uint16_t kUnassigned = 0xFFFF;
    std::array<uint16_t, 256> classes;
    classes.fill(kUnassigned);
    uint16_t next = 0;
    for (const TrieNode& node : trie_) {
      for (const TrieEdge& edge : node.children) {
        if (classes[edge.byte] == kUnassigned) classes[edge.byte] = next++;
      }
    }
    std::array<uint16_t, 6> by_role;  // lengths 0-4 by utf8_sequence_len, 5 a continuation byte
    by_role.fill(kUnassigned);
    for (int b = 0; b < 256; ++b) {
      if (classes[b] != kUnassigned) continue;
      const bool continuation = b >= 0x80 && b <= 0xBF;
      const int role = continuation ? 5 : utf8_sequence_len(static_cast<uint8_t>(b));
      if (by_role[role] == kUnassigned) by_role[role] = next++;
      classes[b] = by_role[role];
    }
    for (int b = 0; b < 256; ++b) dfa_.classes_[b] = static_cast<uint8_t>(classes[b]);
    dfa_.num_classes_ = next;
  }

  uint32_t new_state(uint8_t distance) {
    const auto id = static_cast<uint32_t>(dfa_.distances_.size());
    dfa_.distances_.push_back(distance);
    dfa_.transitions_.resize(dfa_.transitions_.size() + dfa_.num_classes_, kDeadState);
    return id;
  }
  // Sets the transition of `byte`'s whole class (its bytes all get the same one).
  void set(uint32_t state, uint8_t byte, uint32_t target) {
    dfa_.transitions_[size_t{state} * dfa_.num_classes_ + dfa_.classes_[byte]] = target;
  }

  // The row after reading one character of class `c` (-1: a character not in the query).
  Key step(const Key& key, int c) const {
    Key next(2 * (n_ + 1), cap_);
    const uint8_t* row = key.data();
    const uint8_t* swap = key.data() + n_ + 1;
    uint8_t* out = next.data();
    uint8_t* out_swap = next.data() + n_ + 1;
    out[0] = std::min<uint8_t>(row[0] + 1, cap_);
    for (size_t i = 1; i <= n_; ++i) {
      const bool same = query_class_[i - 1] == c;
      int v = std::min({row[i] + 1, out[i - 1] + 1, row[i - 1] + (same ? 0 : 1)});
      if (transposition_ && i >= 2 && query_class_[i - 2] == c) v = std::min<int>(v, swap[i]);
      out[i] = static_cast<uint8_t>(std::min<int>(v, cap_));
      if (transposition_ && i >= 2 && same) out_swap[i] = static_cast<uint8_t>(std::min<int>(row[i - 2] + 1, cap_));
    }
    return next;
  }

  // The byte state standing for a row: dead, an accepting sink (prefix form) or a
  // character state, queued on first sight.
  uint32_t state_for(const Key& key) {
    if (std::all_of(key.begin(), key.end(), [this](uint8_t v) { return v >= cap_; })) return kDeadState;
    const uint8_t last = key[n_];
    if (prefix_ && last <= max_) {
      if (accepting_[last] == kDeadState) {
        const uint32_t id = new_state(last);
        for (int b = 0; b < 256; ++b) set(id, static_cast<uint8_t>(b), id);
        accepting_[last] = id;
      }
      return accepting_[last];
    }
    if (auto it = rows_.find(key); it != rows_.end()) return it->second;
    const uint32_t id = new_state(last <= max_ ? last : LevenshteinDfa::kBeyond);
    rows_.emplace(key, id);
    pending_rows_.emplace_back(key, id);
    return id;
  }

  // A state that reads `remaining` continuation bytes and then goes to `target`.
  uint32_t pending(uint32_t target, int remaining) {
    if (target == kDeadState) return kDeadState;
    if (remaining == 0) return target;
    auto [it, fresh] = pendings_.try_emplace({target, remaining}, kDeadState);
    if (!fresh) return it->second;
    const uint32_t next = pending(target, remaining - 1);
    const uint32_t id = new_state(LevenshteinDfa::kBeyond);
    for (int b = 0x80; b <= 0xBF; ++b) set(id, static_cast<uint8_t>(b), next);
    pendings_[{target, remaining}] = id;
    return id;
  }

  // Fills the transitions of byte state `state`, standing at trie node `node` of a character
  // state whose character transitions are `targets` (the last one for other characters).
  void fill_bytes(uint32_t state, uint32_t node, const std::vector<uint32_t>& targets) {
    const uint32_t other = targets.back();
    if (node == 0) {
      for (int b = 0; b < 256; ++b) {
        const int len = utf8_sequence_len(static_cast<uint8_t>(b));
        if (len != 0) set(state, static_cast<uint8_t>(b), pending(other, len - 1));
      }
    } else {
      const uint32_t after = pending(other, trie_[node].remaining - 1);
      for (int b = 0x80; b <= 0xBF; ++b) set(state, static_cast<uint8_t>(b), after);
    }
    for (const TrieEdge& edge : trie_[node].children) {
      if (edge.target == kLeaf) {
        set(state, edge.byte, targets[static_cast<size_t>(edge.char_class)]);
      } else if (!subtree_is_dead(edge.target, targets)) {
        const uint32_t inner = new_state(LevenshteinDfa::kBeyond);
        set(state, edge.byte, inner);
        fill_bytes(inner, edge.target, targets);
      } else {
        set(state, edge.byte, kDeadState);
      }
    }
  }

  // Whether every character below trie node `node` leads to the dead state.
  bool subtree_is_dead(uint32_t node, const std::vector<uint32_t>& targets) const {
    if (targets.back() != kDeadState) return false;
    for (const TrieEdge& edge : trie_[node].children) {
      if (edge.target == kLeaf ? targets[static_cast<size_t>(edge.char_class)] != kDeadState
                               : !subtree_is_dead(edge.target, targets)) {
        return false;
      }
    }
    return true;
  }

  struct KeyHash {
    size_t operator()(const Key& k) const noexcept {
      return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(k.data()), k.size()));
    }
  };

  const uint8_t max_;
  const uint8_t cap_;
  const bool transposition_;
  const bool prefix_;
  std::vector<char32_t> query_;
  size_t n_ = 0;
  std::vector<char32_t> alphabet_;
  std::vector<int> query_class_;
  std::vector<TrieNode> trie_;

  LevenshteinDfa dfa_;
  std::unordered_map<Key, uint32_t, KeyHash> rows_;
  std::deque<std::pair<Key, uint32_t>> pending_rows_;
  std::map<std::pair<uint32_t, int>, uint32_t> pendings_;
  std::vector<uint32_t> accepting_;  // per distance, the prefix form's sink (0 until made)
};

LevenshteinAutomatonBuilder::LevenshteinAutomatonBuilder(uint8_t max_distance, bool transposition_cost_one)
    : max_distance_(max_distance), transposition_cost_one_(transposition_cost_one) {
  assert(max_distance <= kMaxSupportedDistance);
}

LevenshteinDfa LevenshteinAutomatonBuilder::build_dfa(std::string_view text) const {
  return DfaBuilder(text, max_distance_, transposition_cost_one_, false).build();
}

LevenshteinDfa LevenshteinAutomatonBuilder::build_prefix_dfa(std::string_view text) const {
  return DfaBuilder(text, max_distance_, transposition_cost_one_, true).build();
}

const LevenshteinAutomatonBuilder& levenshtein_builder(uint8_t distance, bool transposition_cost_one) {
  assert(distance <= kMaxSupportedDistance);
  struct Entry {
    std::once_flag once;
    const LevenshteinAutomatonBuilder* builder = nullptr;
  };
  static std::array<std::array<Entry, 2>, kMaxSupportedDistance + 1> table;
  Entry& entry = table[distance][transposition_cost_one ? 1 : 0];
  std::call_once(entry.once, [&] { entry.builder = new LevenshteinAutomatonBuilder(distance, transposition_cost_one); });
  return *entry.builder;
}

}  // namespace sevrik::levenshtein
