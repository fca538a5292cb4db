// Block-level coding of a table (format in format.h): DeltaWriter appends prefix-delta
// keys and their values to the current block and writes blocks (plain, or zstd when that is
// smaller); BlockReader and DeltaReader read them back, entry by entry.
//
// Readers bound every length against the bytes they hold: a damaged block gives an error
// ("failed to read block_len", "failed to read block content", zstd's text, or an
// InvalidData text beginning "SSTable corruption"), never a read outside the data. A zstd
// block is decompressed into a buffer of the size its frames claim (1 MiB when they claim
// none); a claim beyond kMaxBlockContent, or beyond what the frames' bytes can expand to,
// is corruption. Above kMaxCompressedContent the buffer grows with the output zstd really
// produces, so a damaged header cannot make the reader allocate more than its frames
// decode to; an allocation that fails anyway is an OutOfMemory error.
//
// Thread safety: writers and readers belong to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/io_error.h"
#include "common/shared_bytes.h"
#include "common/write.h"
#include "sstable/format.h"
#include "sstable/value.h"

namespace sevrik::sstable {

// The destination behind an 8,192-byte buffer, counting every byte (the table's offsets).
class CountingBufWriter final : public Write {
 public:
  explicit CountingBufWriter(Write& dest) : dest_(dest) { buf_.reserve(kBufLen); }
  IoResult<size_t> write(std::span<const uint8_t> b) override {
    if (auto r = write_all(b); !r) return std::unexpected(r.error());
    return b.size();
  }
  IoResult<void> write_all(std::span<const uint8_t> b) override;
  using Write::write_all;
  // Hands the buffered bytes to the destination and flushes it.
  IoResult<void> flush() override;
  uint64_t written_bytes() const { return count_; }

 private:
  static constexpr size_t kBufLen = 8192;
  Write& dest_;
  std::vector<uint8_t> buf_;
  uint64_t count_ = 0;
};

// The block-writing core shared by every flavour.
class BlockWriter {
 public:
  explicit BlockWriter(Write& dest);
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Appends one key record: common-prefix length and suffix.
  void write_suffix(size_t common_prefix_len, std::span<const uint8_t> suffix);
  size_t keys_len() const { return keys_.size(); }
  // Writes the block whose values section is `values` (cleared afterwards) and whose keys
  // are the records appended so far. Returns none when no key was appended, else the
  // block's byte range.
  IoResult<std::optional<Range>> flush_block(std::vector<uint8_t>& values);
  CountingBufWriter& output() { return out_; }

 private:
  CountingBufWriter out_;
  std::vector<uint8_t> keys_;
  std::vector<uint8_t> scratch_;
  void* cctx_ = nullptr;  // the zstd compression context, made on first use
};

// Length of the common prefix of `a` and `b`.
size_t common_prefix_len(std::span<const uint8_t> a, std::span<const uint8_t> b);

class BlockReader {
 public:
  BlockReader() = default;
  explicit BlockReader(SharedBytes input) : input_(std::move(input)) {}

  // Loads the next block into the content buffer: true when one was loaded, false at the
  // end (no input, or a length word below 2).
  IoResult<bool> read_block();
  std::span<const uint8_t> buffer() const { return content_; }
  size_t offset() const { return offset_; }
  void advance(size_t n) { offset_ += n; }
  bool at_end() const { return offset_ >= content_.size(); }
  // The vint at the read position.
  uint64_t deserialize_u64() { return vint::deserialize(content_, offset_); }

 private:
  SharedBytes input_;
  size_t consumed_ = 0;
  std::vector<uint8_t> content_;
  size_t offset_ = 0;
};

IoError corruption(const char* what);

// Entries of a run of blocks: each entry's common-prefix length, suffix and value.
template <typename ValueReader>
class DeltaReader {
 public:
  using Value = typename ValueReader::Value;

  DeltaReader() = default;
  explicit DeltaReader(SharedBytes input) : block_(std::move(input)) {}

  // Moves to the next entry: true when positioned on one, false at the end.
  IoResult<bool> advance() {
    if (block_.at_end()) {
      auto loaded = block_.read_block();
      if (!loaded) return std::unexpected(loaded.error());
      if (!*loaded) return false;
      auto used = values_.load(block_.buffer());
      if (!used) return std::unexpected(used.error());
      block_.advance(*used);
      idx_ = 0;
    } else {
      ++idx_;
    }
    if (block_.at_end()) return false;
    const uint8_t h = block_.buffer()[block_.offset()];
    block_.advance(1);
    if (h == kLongHeader) {
      prefix_ = block_.deserialize_u64();
      suffix_len_ = block_.deserialize_u64();
    } else {
      prefix_ = h & 0x0F;
      suffix_len_ = h >> 4;
    }
    const size_t rest = block_.buffer().size() - std::min(block_.offset(), block_.buffer().size());
    if (suffix_len_ > rest) return std::unexpected(corruption("SSTable corruption: key suffix runs past the block"));
    if (!values_.has(idx_)) return std::unexpected(corruption("SSTable corruption: entry without a value"));
    suffix_start_ = block_.offset();
    block_.advance(suffix_len_);
    return true;
  }

  uint64_t common_prefix_len() const { return prefix_; }
  std::span<const uint8_t> suffix() const { return block_.buffer().subspan(suffix_start_, suffix_len_); }
  const Value& value() const { return values_.value(idx_); }

 private:
  BlockReader block_;
  ValueReader values_;
  size_t idx_ = 0;
  uint64_t prefix_ = 0;
  uint64_t suffix_len_ = 0;
  size_t suffix_start_ = 0;
};

// Rebuilds each key from its delta: the previous key's first p bytes plus the suffix.
// Fails (InvalidData) when p exceeds the previous key.
inline IoResult<void> apply_delta(std::vector<uint8_t>& key, uint64_t prefix, std::span<const uint8_t> suffix) {
  if (prefix > key.size()) return std::unexpected(corruption("SSTable corruption: key prefix longer than the previous key"));
  key.resize(prefix);
  key.insert(key.end(), suffix.begin(), suffix.end());
  return {};
}

}  // namespace sevrik::sstable
