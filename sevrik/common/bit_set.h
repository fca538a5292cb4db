// BitSet and ReadOnlyBitSet: sets of u32 values below a bound (`max_value`), one bit per
// value. A segment's alive documents are kept as one; its serialised form is the segment's
// `.del` file.
//
// `.del` file format (little-endian):
//   del_file := max_value:u32 word:u64*      with exactly ceil(max_value / 64) words
// Value v is bit v % 64 of word v / 64, i.e. bit v % 8 of byte 4 + v / 8.
// Example: max_value 100, members {0, 65}:
//   64 00 00 00 | 01 00 00 00 00 00 00 00 | 02 00 00 00 00 00 00 00      (20 bytes)
//
// Thread safety: a BitSet is owned by one thread at a time; a ReadOnlyBitSet is immutable
// and may be read from any number of threads.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"
#include "common/shared_bytes.h"
#include "common/write.h"

namespace sevrik {

class ReadOnlyBitSet;

// The set bits of a run of 64-bit words, in increasing order, ending at the first value
// that is not below `max_value`. `Words` reads word i with `words(i)`. The range and its
// iterators (which do not point into the range) borrow the words of the set they were made
// from, which must outlive them.
//
//   for (uint32_t doc : alive.iter()) ...
template <typename Words>
class SetBits {
 public:
  class iterator {
   public:
    using value_type = uint32_t;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    uint32_t operator*() const { return value_; }
    iterator& operator++() {
      bits_ &= bits_ - 1;
      settle();
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return done_; }

   private:
    friend class SetBits;
    iterator(Words words, size_t num_words, uint32_t max_value)
        : words_(std::move(words)), num_words_(num_words), max_value_(max_value), done_(false) {
      if (num_words_ > 0) bits_ = words_(0);
      settle();
    }
    // Moves to the lowest set bit at or after the current position.
    void settle() {
      while (bits_ == 0) {
        if (++word_ >= num_words_) {
          done_ = true;
          return;
        }
        bits_ = words_(word_);
      }
      const uint64_t v = word_ * 64 + static_cast<uint64_t>(__builtin_ctzll(bits_));
      if (v >= max_value_) {
        done_ = true;
        return;
      }
      value_ = static_cast<uint32_t>(v);
    }

    Words words_{};
    size_t num_words_ = 0;
    uint32_t max_value_ = 0;
    size_t word_ = 0;
    uint64_t bits_ = 0;
    uint32_t value_ = 0;
    bool done_ = true;
  };

  SetBits(Words words, size_t num_words, uint32_t max_value)
      : words_(std::move(words)), num_words_(num_words), max_value_(max_value) {}
  iterator begin() const { return iterator(words_, num_words_, max_value_); }
  std::default_sentinel_t end() const { return {}; }

 private:
  Words words_;
  size_t num_words_;
  uint32_t max_value_;
};

// Word readers for SetBits: words held as u64 values, and words held as little-endian bytes.
struct U64Words {
  const uint64_t* words = nullptr;
  uint64_t operator()(size_t i) const { return words[i]; }
};
struct LeWordBytes {
  const uint8_t* bytes = nullptr;
  uint64_t operator()(size_t i) const { return get_le(bytes + i * 8, 8); }
};

// The number of 64-bit words that hold values below `max_value` (computed in 64 bits, so a
// bound near 2^32 does not wrap to 0).
inline uint64_t num_buckets(uint32_t max_value) { return (uint64_t{max_value} + 63) / 64; }

class BitSet {
 public:
  // The empty set below `max_value`.
  static BitSet with_max_value(uint32_t max_value);
  // The set of every value below `max_value`.
  static BitSet with_max_value_and_full(uint32_t max_value);

  // Insert and remove change `len` only when the bit changes. Values at or above
  // max_value are ignored (insert/remove return false); contains returns false for them.
  bool insert(uint32_t value);
  bool remove(uint32_t value);
  bool contains(uint32_t value) const;

  // Each of the first min(word counts) words becomes own AND other; `len` becomes the
  // number of set bits in those words.
  void intersect_update(const ReadOnlyBitSet& other);

  // The first non-zero word at or after `bucket`, or none.
  std::optional<uint32_t> first_non_empty_bucket(uint32_t bucket) const;
  // The word of `bucket` (below num_words()).
  uint64_t tinyset(uint32_t bucket) const { return words_[bucket]; }

  uint64_t len() const { return len_; }
  uint32_t max_value() const { return max_value_; }
  size_t num_words() const { return words_.size(); }
  const std::vector<uint64_t>& words() const { return words_; }
  // The members in increasing order (the range borrows this set).
  SetBits<U64Words> iter() const { return SetBits<U64Words>(U64Words{words_.data()}, words_.size(), max_value_); }

  // Writes the `.del` format above, then flushes the writer.
  IoResult<void> serialize(Write& writer) const;

 private:
  std::vector<uint64_t> words_;
  uint64_t len_ = 0;
  uint32_t max_value_ = 0;
};

class ReadOnlyBitSet {
 public:
  // Opens a serialised set. Fails with DataCorruption when the data has fewer than 4 bytes,
  // when the words are not a whole number of u64, or when their count is not
  // ceil(max_value / 64).
  static Result<ReadOnlyBitSet> open(SharedBytes data);

  // Whether `value` is a member; false for values at or above max_value.
  bool contains(uint32_t value) const;
  uint32_t max_value() const { return max_value_; }
  size_t num_words() const { return words_.size() / 8; }
  uint64_t word(size_t i) const;
  // Number of members: the population count of the words, bits at or past max_value left out.
  uint64_t count_members() const;
  // The word bytes (no max_value header).
  const SharedBytes& word_bytes() const { return words_; }

  // The members in increasing order (the range borrows this set).
  SetBits<LeWordBytes> iter() const {
    return SetBits<LeWordBytes>(LeWordBytes{words_.data()}, num_words(), max_value_);
  }
  // Visits the members in increasing order.
  template <typename F>
  void for_each(F&& f) const {
    for (uint32_t v : iter()) f(v);
  }
  std::vector<uint32_t> members() const;

 private:
  ReadOnlyBitSet(SharedBytes words, uint32_t max_value) : words_(std::move(words)), max_value_(max_value) {}
  friend Result<ReadOnlyBitSet> intersect_bitsets(const ReadOnlyBitSet&, const ReadOnlyBitSet&);

  SharedBytes words_;
  uint32_t max_value_ = 0;
};

// The word-wise AND of two sets with the same max_value and word count; InvalidArgument
// otherwise.
Result<ReadOnlyBitSet> intersect_bitsets(const ReadOnlyBitSet& a, const ReadOnlyBitSet& b);

// The clearing step of the deletion pass: for each document in `doc_ids`, unless the
// segment keeps per-document opstamps and the document's opstamp is not below
// `delete_opstamp`, clears its bit in `alive` and sets `*changed` (also when the bit was
// already clear). Ids beyond the opstamp table or the set are skipped.
void clear_deleted_docs(std::span<const uint32_t> doc_ids, uint64_t delete_opstamp,
                        const std::vector<uint64_t>* doc_opstamps, BitSet& alive, bool& changed);

}  // namespace sevrik
