/*
 * Pairs a bit set with its member count; opening, converting and intersecting all end in the
 * private constructor, which does the counting.
 */
#include "common/alive_bit_set.h"

namespace sevrik {

// Members are initialised in declaration order, so the count reads bits_ after the move, not the
// moved-from parameter.
AliveBitSet::AliveBitSet(ReadOnlyBitSet bits)
    : bits_(std::move(bits)), num_alive_(static_cast<uint32_t>(bits_.count_members())) {}

Result<AliveBitSet> AliveBitSet::open(SharedBytes del_bytes) {
  auto bits = ReadOnlyBitSet::open(std::move(del_bytes));
  if (!bits) return fail(bits.error());
  return AliveBitSet(std::move(*bits));
}

AliveBitSet AliveBitSet::from_bit_set(const BitSet& alive) {
  VecWriter out;
  (void)alive.serialize(out);
  return AliveBitSet(*ReadOnlyBitSet::open(SharedBytes(out.take())));
}

Result<AliveBitSet> intersect_alive_bitsets(const AliveBitSet& a, const AliveBitSet& b) {
  auto bits = intersect_bitsets(a.bits_, b.bits_);
  if (!bits) return fail(bits.error());
  return AliveBitSet(std::move(*bits));
}

}  // namespace sevrik
