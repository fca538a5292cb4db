// Dictionary: an opened sorted-string table. Opening reads only the 20-byte footer and the
// block index; blocks are read on demand, and a bounded stream reads only the bytes from
// the first block that may hold its lower key to the last block that may hold its upper key.
//
//   auto dict = sstable::Dictionary<sstable::RangeSSTable>::open(slice);
//   dict->get(key);                                 // the key's value, if present
//   dict->term_ord(key); dict->ord_to_term(ord, k); // ordinal lookups
//   auto s = dict->range().ge(lo).lt(hi).into_stream();
//   while (s->advance()) use(s->key(), s->value(), s->term_ord());
//   if (s->error()) ...                             // a damaged block ended the stream
//
// Open errors (I/O errors): "failed to fill whole buffer" (UnexpectedEof) for a table
// shorter than its footer; "SSTable corruption" (InvalidData) for an index that does not
// load or an index offset beyond the footer; "Unsuported sstable version, expected one of
// [2, 3], found {}" (Other) for another version. Block errors are those of delta.h.
//
// Thread safety: a Dictionary is immutable and may be read by many threads at once; each
// stream belongs to one thread and holds a shared reference to the bytes it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_slice.h"
#include "common/io_error.h"
#include "fst/bound.h"
#include "sstable/delta.h"
#include "sstable/index.h"
#include "sstable/value.h"

namespace sevrik::sstable {

using fst::Bound;

struct Footer {
  uint64_t index_offset = 0;
  uint64_t term_count = 0;
  uint32_t version = 0;
};

// Reads the footer and the index of a table (shared by every flavour).
IoResult<std::pair<Footer, SSTableIndex>> open_table(const FileSlice& table);

template <typename SSTable>
class Streamer;
template <typename SSTable>
class StreamerBuilder;

template <typename SSTable>
class Dictionary {
 public:
  using Value = typename SSTable::Value;
  using Reader = DeltaReader<typename SSTable::ValueReader>;

  static IoResult<Dictionary> open(const FileSlice& table) {
    auto opened = open_table(table);
    if (!opened) return std::unexpected(opened.error());
    auto area = table.slice_to(opened->first.index_offset);
    if (!area) return std::unexpected(corruption("SSTable corruption"));
    return Dictionary(std::move(*area), std::move(opened->second), opened->first.term_count);
  }
  static IoResult<Dictionary> from_bytes(SharedBytes bytes) { return open(FileSlice(std::move(bytes))); }

  uint64_t num_terms() const { return term_count_; }
  const SSTableIndex& index() const { return index_; }

  // A reader over the blocks that may hold keys within [lower, upper], narrowed further to
  // about `limit` keys past the lower bound when given. Fails (InvalidData) when the index
  // points outside the block area.
  IoResult<Reader> sstable_delta_reader_for_key_range(const Bound& lower, const Bound& upper,
                                                      std::optional<uint64_t> limit) const {
    uint64_t start = 0;
    uint64_t next = 0;
    if (!lower.is_unbounded()) {
      const auto first = index_.locate_with_key(lower.key);
      const auto block = first ? index_.get_block(*first) : std::nullopt;
      if (!block) return Reader();
      start = block->byte_range.start;
      next = *first + 1;
    }
    std::optional<uint64_t> last;
    if (!upper.is_unbounded()) last = index_.locate_with_key(upper.key);
    if (limit) {
      if (const auto nb = index_.get_block(next)) {
        const uint64_t m = index_.locate_with_ord(nb->first_ordinal + *limit);
        last = last ? std::min(*last, m) : m;
      }
    }
    // An upper bound in an earlier block than the lower bound leaves nothing to read; this
    // is an empty range, not a damaged index.
    if (last && !lower.is_unbounded() && *last + 1 < next) return Reader();
    uint64_t end = area_.len();
    if (last) {
      if (const auto lb = index_.get_block(*last)) end = lb->byte_range.end;
    }
    if (start > end || end > area_.len()) return std::unexpected(corruption("SSTable corruption: block range outside the table"));
    auto bytes = area_.read_bytes_slice(start, end);
    if (!bytes) return std::unexpected(corruption("SSTable corruption: block range outside the table"));
    return Reader(std::move(*bytes));
  }
  // The reader over one block.
  IoResult<Reader> block_reader(const BlockAddr& addr) const {
    const auto& r = addr.byte_range;
    if (r.start > r.end || r.end > area_.len()) return std::unexpected(corruption("SSTable corruption: block range outside the table"));
    auto bytes = area_.read_bytes_slice(r.start, r.end);
    if (!bytes) return std::unexpected(bytes.error());
    return Reader(std::move(*bytes));
  }

  // The value of `key`, or none when the table does not hold it.
  IoResult<std::optional<Value>> get(std::span<const uint8_t> key) const {
    std::optional<Value> out;
    auto found = find(key, [&](const Reader& r, uint64_t) { out = r.value(); });
    if (!found) return std::unexpected(found.error());
    return out;
  }
  IoResult<std::optional<Value>> get(std::string_view key) const { return get(fst::as_key(key)); }

  // The ordinal of `key`, or none when the table does not hold it.
  IoResult<std::optional<uint64_t>> term_ord(std::span<const uint8_t> key) const {
    std::optional<uint64_t> out;
    auto found = find(key, [&](const Reader&, uint64_t ord) { out = ord; });
    if (!found) return std::unexpected(found.error());
    return out;
  }
  IoResult<std::optional<uint64_t>> term_ord(std::string_view key) const { return term_ord(fst::as_key(key)); }

  // Puts the key of ordinal `ord` into `key`; false when there is no such ordinal.
  IoResult<bool> ord_to_term(uint64_t ord, std::vector<uint8_t>& key) const {
    if (ord >= term_count_) return false;
    const auto addr = index_.get_block(index_.locate_with_ord(ord));
    if (!addr || addr->first_ordinal > ord) return std::unexpected(corruption("SSTable corruption: bad block index"));
    auto reader = block_reader(*addr);
    if (!reader) return std::unexpected(reader.error());
    key.clear();
    for (uint64_t cur = addr->first_ordinal;; ++cur) {
      auto more = reader->advance();
      if (!more) return std::unexpected(more.error());
      if (!*more) return false;
      if (auto r = apply_delta(key, reader->common_prefix_len(), reader->suffix()); !r) return std::unexpected(r.error());
      if (cur == ord) return true;
    }
  }

  StreamerBuilder<SSTable> range() const { return StreamerBuilder<SSTable>(*this); }
  StreamerBuilder<SSTable> stream() const { return range(); }

 private:
  Dictionary(FileSlice area, SSTableIndex index, uint64_t term_count)
      : area_(std::move(area)), index_(std::move(index)), term_count_(term_count) {}

  // Scans the block that may hold `key`; calls `on_found` with the reader positioned on it.
  template <typename F>
  IoResult<void> find(std::span<const uint8_t> key, F on_found) const {
    const auto addr = index_.get_block_with_key(key);
    if (!addr) return {};
    auto reader = block_reader(*addr);
    if (!reader) return std::unexpected(reader.error());
    std::vector<uint8_t> cur;
    for (uint64_t ord = addr->first_ordinal;; ++ord) {
      auto more = reader->advance();
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      if (auto r = apply_delta(cur, reader->common_prefix_len(), reader->suffix()); !r) return r;
      const int c = fst::compare_keys(cur, key);
      if (c == 0) {
        on_found(*reader, ord);
        return {};
      }
      if (c > 0) return {};
    }
  }

  FileSlice area_;
  SSTableIndex index_;
  uint64_t term_count_ = 0;
};

template <typename SSTable>
class StreamerBuilder {
 public:
  explicit StreamerBuilder(const Dictionary<SSTable>& dict) : dict_(dict) {}

  StreamerBuilder& ge(std::span<const uint8_t> k) { return lower_ = Bound::included(k), *this; }
  StreamerBuilder& gt(std::span<const uint8_t> k) { return lower_ = Bound::excluded(k), *this; }
  StreamerBuilder& le(std::span<const uint8_t> k) { return upper_ = Bound::included(k), *this; }
  StreamerBuilder& lt(std::span<const uint8_t> k) { return upper_ = Bound::excluded(k), *this; }
  StreamerBuilder& ge(std::string_view k) { return ge(fst::as_key(k)); }
  StreamerBuilder& gt(std::string_view k) { return gt(fst::as_key(k)); }
  StreamerBuilder& le(std::string_view k) { return le(fst::as_key(k)); }
  StreamerBuilder& lt(std::string_view k) { return lt(fst::as_key(k)); }
  // Narrows the bytes read to about `n` keys past the lower bound (the stream itself does
  // not stop after n keys).
  StreamerBuilder& limit(uint64_t n) { return limit_ = n, *this; }

  IoResult<Streamer<SSTable>> into_stream() const {
    auto reader = dict_.sstable_delta_reader_for_key_range(lower_, upper_, limit_);
    if (!reader) return std::unexpected(reader.error());
    std::optional<uint64_t> ord;
    if (!lower_.is_unbounded()) {
      const auto block = dict_.index().get_block_with_key(lower_.key);
      if (block && block->first_ordinal > 0) ord = block->first_ordinal - 1;
    }
    return Streamer<SSTable>(std::move(*reader), ord, lower_, upper_);
  }

 private:
  const Dictionary<SSTable>& dict_;
  Bound lower_;
  Bound upper_;
  std::optional<uint64_t> limit_;
};

template <typename SSTable>
class Streamer {
 public:
  using Value = typename SSTable::Value;

  Streamer(DeltaReader<typename SSTable::ValueReader> reader, std::optional<uint64_t> ord, Bound lower, Bound upper)
      : reader_(std::move(reader)), ord_(ord), lower_(std::move(lower)), upper_(std::move(upper)) {
    key_.reserve(50);
  }

  // Moves to the next key within the bounds: false at the end, past the upper bound, or on
  // damaged data (see `error`).
  bool advance() {
    if (done_) return false;
    while (true) {
      auto more = reader_.advance();
      if (!more) return stop(more.error());
      if (!*more) return stop();
      ord_ = ord_ ? *ord_ + 1 : 0;
      started_ = true;
      if (auto r = apply_delta(key_, reader_.common_prefix_len(), reader_.suffix()); !r) return stop(r.error());
      if (!lower_.is_unbounded()) {
        if (lower_.subceeded_by(key_)) continue;
        lower_ = Bound::unbounded();
      }
      if (upper_.exceeded_by(key_)) return stop();
      return true;
    }
  }

  std::span<const uint8_t> key() const { return key_; }
  const Value& value() const { return reader_.value(); }
  // The current key's ordinal in the table; 0 before the first `advance`.
  uint64_t term_ord() const { return started_ ? ord_.value_or(0) : 0; }
  const std::optional<IoError>& error() const { return error_; }

 private:
  bool stop(std::optional<IoError> e = std::nullopt) {
    done_ = true;
    error_ = std::move(e);
    return false;
  }

  DeltaReader<typename SSTable::ValueReader> reader_;
  std::vector<uint8_t> key_;
  std::optional<uint64_t> ord_;
  Bound lower_;
  Bound upper_;
  std::optional<IoError> error_;
  bool started_ = false;  // whether a block entry was read
  bool done_ = false;
};

}  // namespace sevrik::sstable
