// Writer: builds a sorted-string table (format in format.h) from keys given in strictly
// increasing byte order, each with a value of the flavour.
//
//   VecWriter out;
//   sstable::Writer<sstable::RangeSSTable> w(out);
//   w.insert(key, sstable::Range{0, 10});   // ... keys increasing, ranges end to end
//   w.finish();                             // blocks, end marker, index, footer; flushed
//
// Results: `insert` and `finish` return nothing on success, or the destination's I/O error
// (the table is then incomplete), a zstd error, or an InvalidInput error for a caller
// error: a key not above the previous one ("Keys should be increasing. ([..] > [..])"), a
// range that does not continue the previous one. After any error the writer must not be
// used again.
//
// Thread safety: a writer belongs to one thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/write.h"
#include "fst/bound.h"
#include "sstable/delta.h"
#include "sstable/index.h"
#include "sstable/value.h"

namespace sevrik::sstable {

// The byte values of `key` as "[97, 98]".
std::string debug_bytes(std::span<const uint8_t> key);

template <typename SSTable>
class Writer {
 public:
  using Value = typename SSTable::Value;

  // `dest` must outlive the writer.
  explicit Writer(Write& dest) : blocks_(dest) { previous_key_.reserve(50); }

  IoResult<void> insert(std::span<const uint8_t> key, const Value& value) {
    if (term_count_ == block_first_ordinal_) {
      if (auto r = index_.shorten_last_block_key_given_next_key(key); !r) return r;
    }
    const size_t p = common_prefix_len(previous_key_, key);
    // Within a block every key must be above the previous one; the first key of a block was
    // checked against the previous block's key by the shortening above.
    if (blocks_.keys_len() > 0 && fst::compare_keys(key, previous_key_) <= 0) {
      return std::unexpected(IoError(IoErrorKind::InvalidInput, "Keys should be increasing. (" +
                                                                    debug_bytes(previous_key_) + " > " +
                                                                    debug_bytes(key) + ")"));
    }
    if (auto r = values_.write(value); !r) return r;
    previous_key_.assign(key.begin(), key.end());
    blocks_.write_suffix(p, key.subspan(p));
    ++term_count_;
    if (blocks_.keys_len() > kBlockLenThreshold) return flush_block();
    return {};
  }
  IoResult<void> insert(std::string_view key, const Value& value) {
    return insert(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(key.data()), key.size()), value);
  }

  IoResult<void> finish() {
    if (auto r = flush_block(); !r) return r;
    auto& out = blocks_.output();
    const uint8_t end_marker[4] = {0, 0, 0, 0};
    if (auto r = out.write_all(std::span<const uint8_t>(end_marker, 4)); !r) return r;
    const uint64_t index_offset = out.written_bytes();
    auto fst_len = index_.serialize(out);
    if (!fst_len) return std::unexpected(fst_len.error());
    std::vector<uint8_t> tail;
    for (uint64_t v : {*fst_len, index_offset, term_count_}) put_le(tail, v, 8);
    put_le(tail, kVersion, 4);
    if (auto r = out.write_all(tail); !r) return r;
    return out.flush();
  }

  uint64_t term_count() const { return term_count_; }

 private:
  IoResult<void> flush_block() {
    values_.serialize_block(values_buffer_);
    auto range = blocks_.flush_block(values_buffer_);
    if (!range) return std::unexpected(range.error());
    if (*range) {
      index_.add_block(previous_key_, **range, block_first_ordinal_);
      block_first_ordinal_ = term_count_;
      previous_key_.clear();
    }
    return {};
  }

  BlockWriter blocks_;
  typename SSTable::ValueWriter values_;
  std::vector<uint8_t> values_buffer_;
  SSTableIndexBuilder index_;
  std::vector<uint8_t> previous_key_;
  uint64_t term_count_ = 0;
  uint64_t block_first_ordinal_ = 0;
};

}  // namespace sevrik::sstable
