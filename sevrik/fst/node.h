// Decoding of one transducer node straight from the bytes (layouts in format.h).
//
// `Node::decode` validates the node against the bytes once: every position any accessor
// may read lies inside them, widths are in range, and targets lie below the node. A corrupt
// node is refused, so lookups and streams can stop instead of reading outside the data.
// Decoding allocates nothing.
//
// Thread safety: a Node is a plain value over immutable bytes.
#pragma once

#include <cstdint>
#include <span>

#include "common/bytes.h"
#include "fst/format.h"

namespace sevrik::fst {

// The address given to a transition whose target cannot exist; decoding it fails.
inline constexpr uint64_t kAddressCorrupt = ~uint64_t{0};

class Node {
 public:
  // Decodes the node at `addr` of `data` (a transducer of format `version`). Returns false
  // when the node breaks the format's limits.
  bool decode(std::span<const uint8_t> data, uint64_t version, uint64_t addr) {
    data_ = data.data();
    addr_ = addr;
    if (addr == kAddressEmptyFinal) {
      kind_ = Kind::EmptyFinal;
      is_final_ = true;
      final_output_ = 0;
      ntrans_ = 0;
      return true;
    }
    if (addr >= data.size()) return false;
    const uint8_t s = data_[addr];
    is_final_ = false;
    final_output_ = 0;
    switch (s >> 6) {
      case kStateOneTransNext: {
        kind_ = Kind::OneTransNext;
        ntrans_ = 1;
        const uint64_t x = (s & 0x3F) == 0 ? 1 : 0;
        if (addr < x) return false;
        input0_ = x ? data_[addr - 1] : common_input(s);
        output0_ = 0;
        first_ = addr - x;
        target0_ = first_ == 0 ? kAddressCorrupt : first_ - 1;
        return true;
      }
      case kStateOneTrans: {
        kind_ = Kind::OneTrans;
        ntrans_ = 1;
        const uint64_t x = (s & 0x3F) == 0 ? 1 : 0;
        if (addr < x + 1) return false;
        input0_ = x ? data_[addr - 1] : common_input(s);
        const uint64_t z_at = addr - x - 1;
        const uint8_t z = data_[z_at];
        tsize_ = z >> 4;
        osize_ = z & 0x0F;
        if (tsize_ < 1 || tsize_ > 8 || osize_ > 8) return false;
        if (z_at < uint64_t{tsize_} + osize_) return false;
        const uint64_t delta = le(z_at - tsize_, tsize_);
        output0_ = le(z_at - tsize_ - osize_, osize_);
        first_ = z_at - tsize_ - osize_;
        target0_ = target_of(delta);
        return true;
      }
      default: {
        kind_ = Kind::AnyTrans;
        is_final_ = (s & kFinalBit) != 0;
        uint64_t k = 0;
        ntrans_ = s & 0x3F;
        if (ntrans_ == 0) {
          if (addr < 1) return false;
          k = 1;
          ntrans_ = data_[addr - 1];
          if (ntrans_ == 1) ntrans_ = 256;
        }
        if (addr < k + 1) return false;
        const uint8_t z = data_[addr - k - 1];
        tsize_ = z >> 4;
        osize_ = z & 0x0F;
        if (tsize_ > 8 || osize_ > 8 || (ntrans_ > 0 && tsize_ == 0)) return false;
        has_index_ = version >= 2 && ntrans_ > kTransIndexThreshold;
        const uint64_t below = k + 1 + (has_index_ ? 256 : 0);
        if (addr < below) return false;
        base_ = addr - below;
        const uint64_t need = uint64_t{ntrans_} * (1 + tsize_ + osize_) + (is_final_ ? osize_ : 0);
        if (base_ < need) return false;
        first_ = base_ - need;
        if (is_final_) final_output_ = le(first_, osize_);
        return true;
      }
    }
  }

  uint64_t addr() const { return addr_; }
  bool is_final() const { return is_final_; }
  uint64_t final_output() const { return final_output_; }
  uint32_t len() const { return ntrans_; }
  bool has_input_index() const { return kind_ == Kind::AnyTrans && has_index_; }
  // The position of the node's lowest byte (0 for the empty final node).
  uint64_t first() const { return kind_ == Kind::EmptyFinal ? 0 : first_; }

  // Transition i (0 <= i < len()), in increasing input order.
  uint8_t input(uint32_t i) const { return kind_ == Kind::AnyTrans ? data_[base_ - 1 - i] : input0_; }
  uint64_t output(uint32_t i) const {
    if (kind_ != Kind::AnyTrans) return output0_;
    return le(base_ - uint64_t{ntrans_} * (1 + tsize_) - uint64_t{osize_} * (i + 1), osize_);
  }
  // The target address; kAddressCorrupt when the stored delta points below the data.
  uint64_t target(uint32_t i) const {
    if (kind_ != Kind::AnyTrans) return target0_;
    return target_of(le(base_ - ntrans_ - uint64_t{tsize_} * (i + 1), tsize_));
  }

  // The number of the transition for byte `b`, or -1 when there is none.
  int find_input(uint8_t b) const {
    switch (kind_) {
      case Kind::EmptyFinal:
        return -1;
      case Kind::OneTransNext:
      case Kind::OneTrans:
        return input0_ == b ? 0 : -1;
      case Kind::AnyTrans:
        if (has_index_) {
          const uint32_t i = data_[base_ + b];
          return i < ntrans_ ? static_cast<int>(i) : -1;
        }
        for (uint32_t i = 0; i < ntrans_; ++i) {
          if (data_[base_ - 1 - i] == b) return static_cast<int>(i);
        }
        return -1;
    }
    return -1;
  }

 private:
  enum class Kind : uint8_t { EmptyFinal, OneTransNext, OneTrans, AnyTrans };

  uint64_t le(uint64_t pos, uint32_t width) const { return get_le(data_ + pos, width); }
  uint64_t target_of(uint64_t delta) const {
    if (delta == 0) return kAddressEmptyFinal;
    return delta > first_ ? kAddressCorrupt : first_ - delta;
  }

  const uint8_t* data_ = nullptr;
  uint64_t addr_ = 0;
  uint64_t first_ = 0;
  uint64_t base_ = 0;
  uint64_t final_output_ = 0;
  uint64_t output0_ = 0;
  uint64_t target0_ = 0;
  uint32_t ntrans_ = 0;
  Kind kind_ = Kind::EmptyFinal;
  bool is_final_ = true;
  bool has_index_ = false;
  uint8_t tsize_ = 0;
  uint8_t osize_ = 0;
  uint8_t input0_ = 0;
};

}  // namespace sevrik::fst
