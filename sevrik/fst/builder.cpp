/*
 * Turns sorted keys into nodes written children first, so that a node can refer to its targets by
 * their distance back from its own start. For each non-empty key, insert walks the path shared
 * with the previous key, compile_from freezes the entries below it from the deepest up, and
 * add_suffix opens entries for the new bytes. A frozen node that is not an empty final one goes
 * through the registry, which yields an equal node's address or has compile append the node to
 * buf_. Addresses count from the first header byte, across flushes, and name a node's last byte.
 */
#include "fst/builder.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "fst/bound.h"
#include "fst/format.h"

namespace sevrik::fst {
namespace {

constexpr size_t kFlushThreshold = 64 * 1024;

// Targets are written earlier, so a real distance is at least 1 and 0 is free to mean the empty
// final node, which has no bytes. A node starting at 19 whose target has address 18 stores 1.
uint64_t delta_of(uint64_t node_start, uint64_t target) {
  return target == kAddressEmptyFinal ? 0 : node_start - target;
}

uint8_t pack_delta_size(uint64_t node_start, uint64_t target) { return pack_size(delta_of(node_start, target)); }

// The top two bits mark the form and the rest hold the common_index. An index of 0 means the input
// has none, so the byte itself is stored just before the state byte. The target is implied: it is
// the node written immediately before.
void compile_one_trans_next(std::vector<uint8_t>& out, uint8_t input) {
  const uint8_t ci = common_index(input);
  if (ci == 0) out.push_back(input);
  out.push_back(static_cast<uint8_t>(0xC0 | ci));
}

// The fields are laid out for reading backwards from the state byte: input if not indexed, the two
// widths, the target distance, then the output if it is not zero.
void compile_one_trans(std::vector<uint8_t>& out, uint64_t start, const BuilderTransition& t) {
  const uint8_t osize = t.output == 0 ? 0 : pack_size(t.output);
  if (osize > 0) put_le(out, t.output, osize);
  const uint8_t tsize = pack_delta_size(start, t.target);
  put_le(out, delta_of(start, t.target), tsize);
  out.push_back(static_cast<uint8_t>(tsize << 4 | osize));
  const uint8_t ci = common_index(t.input);
  if (ci == 0) out.push_back(t.input);
  out.push_back(static_cast<uint8_t>(0x80 | ci));
}

void compile_any_trans(std::vector<uint8_t>& out, uint64_t start, const BuilderNode& node) {
  const size_t n = node.trans.size();
  uint8_t tsize = 0;
  uint8_t osize = pack_size(node.final_output);
  bool any_outs = node.final_output != 0;
  // One width serves all targets and another all outputs, so that entry i can be found by
  // multiplication. Each must therefore fit the largest value in its column.
  for (const auto& t : node.trans) {
    tsize = std::max(tsize, pack_delta_size(start, t.target));
    osize = std::max(osize, pack_size(t.output));
    any_outs = any_outs || t.output != 0;
  }
  if (!any_outs) osize = 0;
  if (osize > 0) {
    if (node.is_final) put_le(out, node.final_output, osize);
    // Columns are written last transition first, so a reader moving back from the state byte meets
    // transition 0 first. The final output lies beyond all the transition outputs.
    for (size_t i = n; i-- > 0;) put_le(out, node.trans[i].output, osize);
  }
  for (size_t i = n; i-- > 0;) put_le(out, delta_of(start, node.trans[i].target), tsize);
  for (size_t i = n; i-- > 0;) out.push_back(node.trans[i].input);
  if (n > kTransIndexThreshold) {
    uint8_t index[256];
    // 255 marks an absent input. Position 255 itself occurs only in a node with 256 transitions,
    // where no input is absent.
    std::memset(index, 255, sizeof index);
    for (size_t i = 0; i < n; ++i) index[node.trans[i].input] = static_cast<uint8_t>(i);
    out.insert(out.end(), index, index + 256);
  }
  out.push_back(static_cast<uint8_t>(tsize << 4 | osize));
  uint8_t state = node.is_final ? kFinalBit : 0;
  if (n >= 1 && n <= 63) {
    state |= static_cast<uint8_t>(n);
  } else {
    // A zero count in the state byte announces this extra count byte. 256 does not fit in it and
    // is stored as 1, which is free because a real count of 1 goes into the state byte.
    out.push_back(n == 256 ? 1 : static_cast<uint8_t>(n));
  }
  out.push_back(state);
}

bool is_empty_final(const BuilderNode& node) { return node.is_final && node.trans.empty() && node.final_output == 0; }

}  // namespace

bool BuilderNode::operator==(const BuilderNode& other) const {
  if (is_final != other.is_final || final_output != other.final_output || trans.size() != other.trans.size()) {
    return false;
  }
  // The registry relies on this full comparison, as different nodes can share a bucket. Targets
  // compare by address, which works because children are frozen before their parents.
  for (size_t i = 0; i < trans.size(); ++i) {
    const auto& a = trans[i];
    const auto& b = other.trans[i];
    if (a.input != b.input || a.output != b.output || a.target != b.target) return false;
  }
  return true;
}

// One entry of the stack of unfinished nodes: entry i is the node reached by the first i
// bytes of the previous key, with the transition for its next byte still pending.
struct Builder::Unfinished {
  BuilderNode node;
  bool has_last = false;
  uint8_t last_input = 0;
  uint64_t last_output = 0;

  void reset(bool is_final) {
    node.is_final = is_final;
    node.final_output = 0;
    node.trans.clear();
    has_last = false;
    last_output = 0;
  }
  // Turns the pending transition, if any, into a transition to `addr`.
  void last_compiled(uint64_t addr) {
    if (!has_last) return;
    node.trans.push_back({last_input, last_output, addr});
    has_last = false;
  }
  // Moves output taken off the incoming transition onto everything that leaves or ends here, so
  // the totals of the keys already inserted stay the same.
  void add_output_prefix(uint64_t prefix) {
    if (node.is_final) node.final_output += prefix;
    for (auto& t : node.trans) t.output += prefix;
    if (has_last) last_output += prefix;
  }
};

// Buckets of kRegistryMruSize cells, each keeping the most recently used nodes first.
class Builder::Registry {
 public:
  // An addr of kAddressNone marks a cell that has never been filled.
  struct Cell {
    BuilderNode node;
    uint64_t addr = kAddressNone;
  };
  Registry() : cells_(kRegistryTableSize * kRegistryMruSize) {}

  // Returns the cell holding a node equal to `node` (found = true), or the cell now holding
  // a copy of it, whose address the caller sets once the node is written.
  Cell* entry(const BuilderNode& node, bool& found) {
    constexpr uint64_t kPrime = 0x100000001b3;
    uint64_t h = 0xcbf29ce484222325;
    h = (h ^ uint64_t{node.is_final}) * kPrime;
    h = (h ^ node.final_output) * kPrime;
    for (const auto& t : node.trans) {
      h = (h ^ uint64_t{t.input}) * kPrime;
      h = (h ^ t.output) * kPrime;
      h = (h ^ t.target) * kPrime;
    }
    Cell* bucket = &cells_[(h % kRegistryTableSize) * kRegistryMruSize];
    for (size_t j = 0; j < kRegistryMruSize; ++j) {
      if (bucket[j].addr != kAddressNone && bucket[j].node == node) {
        promote(bucket, j);
        found = true;
        return &bucket[0];
      }
    }
    const size_t last = kRegistryMruSize - 1;
    // A miss overwrites the least recently used cell. Until the caller sets addr, the cell pairs
    // the new node with the old address, so no other lookup may come in between. Forgetting a node
    // costs only sharing: an equal one is written again later.
    bucket[last].node.clone_from(node);
    promote(bucket, last);
    found = false;
    return &bucket[0];
  }

 private:
  static void promote(Cell* bucket, size_t j) {
    for (size_t i = j; i > 0; --i) std::swap(bucket[i], bucket[i - 1]);
  }
  std::vector<Cell> cells_;
};

Builder::Builder(Write& sink) : sink_(sink), registry_(std::make_unique<Registry>()), last_addr_(kAddressNone) {
  buf_.reserve(kFlushThreshold + 1024);
  stack_.resize(64);
  depth_ = 1;
  stack_[0].reset(false);
}

Builder::~Builder() = default;

FstResult<std::unique_ptr<Builder>> Builder::create(Write& sink, uint64_t fst_type) {
  std::unique_ptr<Builder> b(new Builder(sink));
  put_le(b->buf_, kVersion, 8);
  put_le(b->buf_, fst_type, 8);
  if (auto r = b->flush_buffer(); !r) return std::unexpected(r.error());
  return b;
}

FstResult<void> Builder::flush_buffer() {
  if (buf_.empty()) return {};
  if (auto r = sink_.write_all(buf_); !r) return std::unexpected(Error(r.error()));
  // Counted only after the sink has taken the bytes. Moving them from buf_ to flushed_ leaves
  // bytes_written unchanged, and node addresses depend on that.
  flushed_ += buf_.size();
  buf_.clear();
  return {};
}

FstResult<void> Builder::maybe_flush() {
  if (buf_.size() < kFlushThreshold) return {};
  return flush_buffer();
}

// A reused entry still holds its old contents, so the caller must reset it.
Builder::Unfinished& Builder::push_entry() {
  if (depth_ == stack_.size()) stack_.emplace_back();
  return stack_[depth_++];
}

FstResult<void> Builder::insert(std::span<const uint8_t> key, uint64_t output) {
  if (has_last_key_) {
    const auto last = std::span<const uint8_t>(last_key_);
    const int cmp = compare_keys(key, last);
    if (cmp == 0) return std::unexpected(Error(raw::Error::duplicate_key(key)));
    if (cmp < 0) return std::unexpected(Error(raw::Error::out_of_order(last, key)));
  }
  last_key_.assign(key.begin(), key.end());
  has_last_key_ = true;

  // The empty key sorts before all others, so it can only come first and the count is exactly 1.
  // It ends at the root, whose final output carries its value.
  if (key.empty()) {
    num_keys_ = 1;
    stack_[0].node.is_final = true;
    stack_[0].node.final_output = output;
    return {};
  }
  uint64_t out = output;
  const size_t prefix_len = find_common_prefix_and_set_output(key, out);
  ++num_keys_;
  // Must run before add_suffix, which overwrites the pending transition of the branching entry.
  // That transition first needs the address of its finished subtree.
  if (auto r = compile_from(prefix_len); !r) return r;
  add_suffix(key.subspan(prefix_len), out);
  return maybe_flush();
}

// Keeps on each shared transition the smaller of its output and what is left of the new one, and
// pushes the excess one entry down. After "ab" = 5, inserting "ac" = 3 leaves 3 on 'a', moves 2 to
// 'b' and returns 1 with out = 0, so "ab" still sums to 5.
size_t Builder::find_common_prefix_and_set_output(std::span<const uint8_t> key, uint64_t& out) {
  size_t i = 0;
  while (i < key.size() && i < depth_) {
    Unfinished& entry = stack_[i];
    if (!entry.has_last || entry.last_input != key[i]) break;
    const uint64_t common = std::min(entry.last_output, out);
    const uint64_t excess = entry.last_output - common;
    out -= common;
    entry.last_output = common;
    ++i;
    if (excess > 0) stack_[i].add_output_prefix(excess);
  }
  return i;
}

void Builder::add_suffix(std::span<const uint8_t> suffix, uint64_t out) {
  if (suffix.empty()) return;
  // push_entry can reallocate the stack, so this reference must not be used after the first push.
  // All remaining output goes on the first new byte; the later ones keep the 0 set by reset.
  Unfinished& top = stack_[depth_ - 1];
  top.has_last = true;
  top.last_input = suffix[0];
  top.last_output = out;
  for (size_t i = 1; i < suffix.size(); ++i) {
    Unfinished& e = push_entry();
    e.reset(false);
    e.has_last = true;
    e.last_input = suffix[i];
  }
  push_entry().reset(true);
}

// Pops entries until only the shared path is left, handing each compiled address to the parent's
// pending transition. If nothing is popped, as when the previous key is a prefix of the new one,
// the remaining top has no pending transition and addr goes unused.
FstResult<void> Builder::compile_from(size_t depth) {
  uint64_t addr = kAddressNone;
  while (depth_ > depth + 1) {
    Unfinished& top = stack_[depth_ - 1];
    if (addr != kAddressNone) top.last_compiled(addr);
    auto compiled = compile(top.node);
    if (!compiled) return std::unexpected(compiled.error());
    addr = *compiled;
    --depth_;
  }
  stack_[depth_ - 1].last_compiled(addr);
  return {};
}

FstResult<uint64_t> Builder::compile(const BuilderNode& node) {
  if (is_empty_final(node)) return kAddressEmptyFinal;
  bool found = false;
  Registry::Cell* cell = registry_->entry(node, found);
  if (found) return cell->addr;
  const uint64_t start = bytes_written();
  // The single-transition forms have no room for a final flag, so a final node takes the general
  // form even with one transition.
  if (node.trans.size() != 1 || node.is_final) {
    compile_any_trans(buf_, start, node);
  } else if (node.trans[0].target == last_addr_ && node.trans[0].output == 0) {
    compile_one_trans_next(buf_, node.trans[0].input);
  } else {
    compile_one_trans(buf_, start, node.trans[0]);
  }
  // The state byte is written last, so its position serves as the node's address. A node starting
  // at 16 and taking 3 bytes gets address 18.
  last_addr_ = bytes_written() - 1;
  cell->addr = last_addr_;
  return last_addr_;
}

FstResult<void> Builder::into_inner() {
  if (auto r = compile_from(0); !r) return r;
  // Only the root is left, with no pending transition.
  auto root = compile(stack_[0].node);
  if (!root) return std::unexpected(root.error());
  depth_ = 0;
  // The root's address is known only now, as the root is frozen last, so the key count and that
  // address close the output as 16 bytes.
  put_le(buf_, num_keys_, 8);
  put_le(buf_, *root, 8);
  if (auto r = flush_buffer(); !r) return r;
  if (auto r = sink_.flush(); !r) return std::unexpected(Error(r.error()));
  return {};
}

}  // namespace sevrik::fst
