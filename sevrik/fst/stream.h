// Ordered streams over a transducer: every key (or the keys an automaton accepts) within
// optional lower and upper bounds, in increasing byte order, each with its output.
//
//   auto s = fst.range().ge("b").lt("d").into_stream();
//   while (auto item = s.next()) use(item->key, item->output);
//   if (s.corrupted()) ...   // the stream stopped on a corrupt node
//
// A stream is a depth-first walk with a stack of frames (one per byte of the current path,
// plus the root) and a key buffer that starts at 128 bytes and doubles when a path grows
// longer. The lower bound is applied once, by seeking; the first path above the upper bound
// ends the stream for good. `next` copies no key: the returned view points into the
// stream's buffer and stays valid until the next call.
//
// A stream holds a shared reference to the transducer's bytes.
// Thread safety: a stream belongs to one thread; the transducer may be shared.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "fst/automaton.h"
#include "fst/bound.h"
#include "fst/fst.h"

namespace sevrik::fst {

struct StreamItem {
  std::span<const uint8_t> key;
  uint64_t output = 0;
};

// The interface of key-ordered streams, as a union holds them.
class Streamer {
 public:
  virtual ~Streamer() = default;
  // The next item, or none at the end (and every time after).
  virtual std::optional<StreamItem> next() = 0;
  // Whether the stream ended because it met corrupt data.
  virtual bool corrupted() const = 0;
};

// The stream's key bytes: capacity 128 at first, doubled when full.
class Buffer {
 public:
  Buffer() : buf_(128, 0) {}
  void push(uint8_t b) {
    if (len_ == buf_.size()) buf_.resize(buf_.size() * 2, 0);
    buf_[len_++] = b;
  }
  // Drops the last byte and returns the contents as they were before (it included).
  std::span<const uint8_t> pop() {
    if (len_ == 0) return {};
    --len_;
    return {buf_.data(), len_ + 1};
  }
  std::span<const uint8_t> view() const { return {buf_.data(), len_}; }
  size_t len() const { return len_; }
  size_t capacity() const { return buf_.size(); }

 private:
  std::vector<uint8_t> buf_;
  size_t len_ = 0;
};

template <typename A = MatchAll>
class Stream {
 public:
  using State = typename A::State;

  Stream(const Fst& fst, A aut, Bound lower, Bound upper) : fst_(fst), aut_(std::move(aut)), end_(std::move(upper)) {
    const bool empty_lower = lower.is_unbounded() || (lower.kind == Bound::Kind::Included && lower.key.empty());
    const std::span<const uint8_t> empty;
    if (empty_lower && !lower.subceeded_by(empty) && !end_.exceeded_by(empty) && aut_.is_match(aut_.start())) {
      empty_output_ = fst_.empty_final_output();
    }
    seek(lower);
  }

  std::optional<StreamItem> next() {
    if (empty_output_) {
      const uint64_t out = *empty_output_;
      empty_output_.reset();
      return StreamItem{{}, out};
    }
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.next >= f.node.len() || !aut_.may_match(f.state)) {
        if (f.node.addr() != fst_.meta().root_address) key_.pop();
        stack_.pop_back();
        continue;
      }
      const uint32_t t = f.next++;
      const uint8_t b = f.node.input(t);
      const State state = aut_.accept(f.state, b);
      // A transition into a state that neither matches nor may lead to a match leads
      // nowhere: its node is not even decoded. Its upper-bound check is skipped with it;
      // the next live key, which is greater, ends the stream instead.
      const bool is_match = aut_.is_match(state);
      if (!is_match && !aut_.may_match(state)) continue;
      const uint64_t out = f.out + f.node.output(t);
      const uint64_t target = f.node.target(t);
      Frame& child = stack_.emplace_back();  // `f` is not used past this point
      if (!fst_.node(target, child.node)) return fail();
      child.out = out;
      child.state = state;
      key_.push(b);
      if (end_.exceeded_by(key_.view())) {
        stack_.clear();
        return std::nullopt;
      }
      if (is_match && child.node.is_final()) return StreamItem{key_.view(), out + child.node.final_output()};
    }
    return std::nullopt;
  }

  bool corrupted() const { return corrupted_; }
  size_t key_capacity() const { return key_.capacity(); }

 private:
  struct Frame {
    Node node;
    uint32_t next = 0;  // next transition to follow; len() or more when exhausted
    uint64_t out = 0;   // output of the path from the root to this node
    State state{};
  };

  std::optional<StreamItem> fail() {
    corrupted_ = true;
    stack_.clear();
    return std::nullopt;
  }

  void seek(const Bound& lower) {
    Frame f;
    if (!fst_.root(f.node)) {
      corrupted_ = true;
      return;
    }
    f.state = aut_.start();
    if (lower.is_unbounded() || lower.key.empty()) {
      stack_.push_back(f);
      return;
    }
    for (const uint8_t b : lower.key) {
      const int i = f.node.find_input(b);
      if (i < 0) {
        uint32_t next = f.node.len();
        for (uint32_t j = 0; j < f.node.len(); ++j) {
          if (f.node.input(j) > b) {
            next = j;
            break;
          }
        }
        f.next = next;
        stack_.push_back(f);
        return;
      }
      const auto ti = static_cast<uint32_t>(i);
      const uint64_t o = f.node.output(ti);
      const uint64_t target = f.node.target(ti);
      key_.push(b);
      Frame pushed = f;
      pushed.next = ti + 1;
      stack_.push_back(pushed);
      f.out += o;
      f.state = aut_.accept(f.state, b);
      if (!fst_.node(target, f.node)) {
        corrupted_ = true;
        stack_.clear();
        return;
      }
    }
    // Every byte of the bound was found.
    if (lower.kind == Bound::Kind::Included) {
      stack_.back().next -= 1;
      key_.pop();
    } else {
      f.next = 0;
      stack_.push_back(f);
    }
  }

  Fst fst_;
  A aut_;
  Buffer key_;
  std::optional<uint64_t> empty_output_;
  std::vector<Frame> stack_;
  Bound end_;
  bool corrupted_ = false;
};

// A stream presented through the Streamer interface (how streams enter a union).
template <typename A = MatchAll>
class StreamOutput final : public Streamer {
 public:
  explicit StreamOutput(Stream<A> stream) : stream_(std::move(stream)) {}
  std::optional<StreamItem> next() override { return stream_.next(); }
  bool corrupted() const override { return stream_.corrupted(); }

 private:
  Stream<A> stream_;
};

template <typename A = MatchAll>
class StreamBuilder {
 public:
  StreamBuilder(const Fst& fst, A aut) : fst_(fst), aut_(std::move(aut)) {}

  StreamBuilder& ge(std::span<const uint8_t> k) { return set(lower_, Bound::included(k)); }
  StreamBuilder& gt(std::span<const uint8_t> k) { return set(lower_, Bound::excluded(k)); }
  StreamBuilder& le(std::span<const uint8_t> k) { return set(upper_, Bound::included(k)); }
  StreamBuilder& lt(std::span<const uint8_t> k) { return set(upper_, Bound::excluded(k)); }
  StreamBuilder& ge(std::string_view k) { return ge(as_key(k)); }
  StreamBuilder& gt(std::string_view k) { return gt(as_key(k)); }
  StreamBuilder& le(std::string_view k) { return le(as_key(k)); }
  StreamBuilder& lt(std::string_view k) { return lt(as_key(k)); }

  const Bound& lower() const { return lower_; }
  const Bound& upper() const { return upper_; }

  Stream<A> into_stream() { return Stream<A>(fst_, std::move(aut_), std::move(lower_), std::move(upper_)); }
  std::unique_ptr<Streamer> into_streamer() { return std::make_unique<StreamOutput<A>>(into_stream()); }

 private:
  StreamBuilder& set(Bound& side, Bound b) {
    side = std::move(b);
    return *this;
  }
  Fst fst_;
  A aut_;
  Bound lower_;
  Bound upper_;
};

template <typename A>
StreamBuilder<A> Fst::search(A automaton) const {
  return StreamBuilder<A>(*this, std::move(automaton));
}

}  // namespace sevrik::fst
