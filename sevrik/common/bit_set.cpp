/*
 * Keeps sets of integers below a fixed bound as one bit per value, in a mutable form with a
 * running member count and in a read-only form that works directly on serialised bytes. The
 * mutable set is written out as its bound followed by its words, and opening such data checks the
 * lengths before a read-only view exists. A view can then be ANDed into a mutable set or with
 * another view, while the deletion step clears bits in a mutable set.
 */
#include "common/bit_set.h"

#include <bit>

#include "common/bytes.h"

namespace sevrik {

BitSet BitSet::with_max_value(uint32_t max_value) {
  BitSet set;
  set.words_.assign(num_buckets(max_value), 0);
  set.max_value_ = max_value;
  return set;
}

BitSet BitSet::with_max_value_and_full(uint32_t max_value) {
  BitSet set;
  set.words_.assign(num_buckets(max_value), ~uint64_t{0});
  // A partly used last word keeps only its low bits, so no bit at or past the bound is set and the
  // count matches the words. For max_value 70, rem is 6 and the second word becomes 63; for 0
  // there is no word, and rem == 0 keeps back() from being called.
  if (const uint32_t rem = max_value % 64; rem != 0) set.words_.back() = (uint64_t{1} << rem) - 1;
  set.len_ = max_value;
  set.max_value_ = max_value;
  return set;
}

bool BitSet::insert(uint32_t value) {
  // The bound check also keeps the word index in range. In a set of 100, value 70 is bit 6 of word
  // 1.
  if (value >= max_value_) return false;
  uint64_t& word = words_[value / 64];
  const uint64_t mask = uint64_t{1} << (value % 64);
  if (word & mask) return false;
  word |= mask;
  ++len_;
  return true;
}

bool BitSet::remove(uint32_t value) {
  if (value >= max_value_) return false;
  uint64_t& word = words_[value / 64];
  const uint64_t mask = uint64_t{1} << (value % 64);
  // Leaving before the decrement keeps len_ exact when the same value is removed twice.
  if (!(word & mask)) return false;
  word &= ~mask;
  --len_;
  return true;
}

bool BitSet::contains(uint32_t value) const {
  if (value >= max_value_) return false;
  return (words_[value / 64] >> (value % 64)) & 1;
}

void BitSet::intersect_update(const ReadOnlyBitSet& other) {
  const size_t k = std::min(words_.size(), other.num_words());
  uint64_t count = 0;
  for (size_t i = 0; i < k; ++i) {
    // An AND never sets a bit that was clear here, so stray bits past the bound in the other set
    // cannot get in.
    words_[i] &= other.word(i);
    count += static_cast<uint64_t>(std::popcount(words_[i]));
  }
  len_ = count;
}

std::optional<uint32_t> BitSet::first_non_empty_bucket(uint32_t bucket) const {
  for (size_t i = bucket; i < words_.size(); ++i) {
    if (words_[i] != 0) return static_cast<uint32_t>(i);
  }
  return std::nullopt;
}

IoResult<void> BitSet::serialize(Write& writer) const {
  std::vector<uint8_t> out;
  out.reserve(4 + words_.size() * 8);
  put_le(out, max_value_, 4);
  for (uint64_t w : words_) put_le(out, w, 8);
  if (auto r = writer.write_all(out); !r) return r;
  return writer.flush();
}

Result<ReadOnlyBitSet> ReadOnlyBitSet::open(SharedBytes data) {
  if (data.size() < 4) return fail(SevrikError::data_corruption("bit set shorter than its 4-byte header"));
  const uint8_t* p = data.data();
  const auto max_value = static_cast<uint32_t>(get_le(p, 4));
  SharedBytes words = data.slice(4, data.size());
  // Checked before the word count, because the division below rounds down: 12 bytes would pass as
  // one word.
  if (words.size() % 8 != 0) {
    return fail(SevrikError::data_corruption("bit set words are " + std::to_string(words.size()) +
                                             " bytes, not a multiple of 8"));
  }
  if (words.size() / 8 != num_buckets(max_value)) {
    return fail(SevrikError::data_corruption("bit set has " + std::to_string(words.size() / 8) +
                                             " words, expected " + std::to_string(num_buckets(max_value)) +
                                             " for max value " + std::to_string(max_value)));
  }
  return ReadOnlyBitSet(std::move(words), max_value);
}

bool ReadOnlyBitSet::contains(uint32_t value) const {
  if (value >= max_value_) return false;
  // Little-endian words put value v in byte v / 8, so one byte is enough: value 65 is bit 1 of
  // byte 8, the lowest byte of word 1.
  return (words_[value / 8] >> (value % 8)) & 1;
}

uint64_t ReadOnlyBitSet::word(size_t i) const { return get_le(words_.data() + i * 8, 8); }

uint64_t ReadOnlyBitSet::count_members() const {
  // Whole words by population count; bits at or past max_value in the last word are not
  // members and are masked off.
  const size_t n = num_words();
  uint64_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    uint64_t w = word(i);
    if (i + 1 == n && max_value_ % 64 != 0) w &= (uint64_t{1} << (max_value_ % 64)) - 1;
    count += static_cast<uint64_t>(__builtin_popcountll(w));
  }
  return count;
}

std::vector<uint32_t> ReadOnlyBitSet::members() const {
  std::vector<uint32_t> out;
  for_each([&](uint32_t v) { out.push_back(v); });
  return out;
}

Result<ReadOnlyBitSet> intersect_bitsets(const ReadOnlyBitSet& a, const ReadOnlyBitSet& b) {
  if (a.max_value() != b.max_value() || a.word_bytes().size() != b.word_bytes().size()) {
    return fail(SevrikError::invalid_argument("cannot intersect bit sets of different sizes"));
  }
  std::vector<uint8_t> out(a.word_bytes().size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = a.word_bytes()[i] & b.word_bytes()[i];
  return ReadOnlyBitSet(SharedBytes(std::move(out)), a.max_value());
}

void clear_deleted_docs(std::span<const uint32_t> doc_ids, uint64_t delete_opstamp,
                        const std::vector<uint64_t>* doc_opstamps, BitSet& alive, bool& changed) {
  for (uint32_t doc : doc_ids) {
    if (doc_opstamps != nullptr) {
      // The size test must come first, as it guards the lookup. With delete_opstamp 10, a document
      // stamped 9 is cleared and one stamped 10 is kept.
      if (doc >= doc_opstamps->size() || (*doc_opstamps)[doc] >= delete_opstamp) continue;
    }
    alive.remove(doc);
    changed = true;
  }
}

}  // namespace sevrik
