// Values of the two table flavours, and how each block stores them.
//
//   VoidSSTable:  no value; the block's values section is empty.
//   RangeSSTable: a byte range [start, end); a block's ranges are contiguous and stored as
//                 count + 1 offsets: vint(count + 1), the first start, then each end minus
//                 the previous offset. Example: 10-15, 15-20 -> 03 0A 05 05.
// IndexValueReader reads the block addresses of version-2 block indexes (nothing writes
// them any more).
//
// Thread safety: writers and readers belong to one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/io_error.h"
#include "sstable/format.h"

namespace sevrik::sstable {

struct Range {
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const Range&) const = default;
};

struct BlockAddr {
  Range byte_range;
  uint64_t first_ordinal = 0;
  bool operator==(const BlockAddr&) const = default;
};

struct VoidValue {
  bool operator==(const VoidValue&) const = default;
};

class VoidValueWriter {
 public:
  IoResult<void> write(const VoidValue&) { return {}; }
  void serialize_block(std::vector<uint8_t>&) {}
};

class VoidValueReader {
 public:
  using Value = VoidValue;
  IoResult<size_t> load(std::span<const uint8_t>) { return size_t{0}; }
  bool has(size_t) const { return true; }
  const VoidValue& value(size_t) const { return value_; }

 private:
  VoidValue value_;
};

class RangeValueWriter {
 public:
  // Fails (InvalidInput) when `v` does not start where the previous range of the block ended.
  IoResult<void> write(const Range& v) {
    if (offsets_.empty()) {
      offsets_.push_back(v.start);
    } else if (v.start != offsets_.back()) {
      return std::unexpected(IoError(IoErrorKind::InvalidInput, "range starting at " + std::to_string(v.start) +
                                                                    " does not follow the previous one, ending at " +
                                                                    std::to_string(offsets_.back())));
    }
    offsets_.push_back(v.end);
    return {};
  }
  // Appends the block's values section and starts the next block.
  void serialize_block(std::vector<uint8_t>& out) {
    vint::serialize_into_vec(offsets_.size(), out);
    uint64_t prev = 0;
    for (uint64_t o : offsets_) {
      vint::serialize_into_vec(o - prev, out);
      prev = o;
    }
    offsets_.clear();
  }

 private:
  std::vector<uint64_t> offsets_;
};

class RangeValueReader {
 public:
  using Value = Range;
  // Decodes the values section at the front of `data`; returns the bytes it used. Fails
  // (InvalidData) when the section runs past the block.
  IoResult<size_t> load(std::span<const uint8_t> data) {
    ranges_.clear();
    if (data.empty()) return size_t{0};
    size_t pos = 0;
    const uint64_t count = vint::deserialize(data, pos);
    if (count == 0) return pos;
    if (count - 1 > data.size() - pos) return corrupt();
    uint64_t offset = vint::deserialize(data, pos);
    for (uint64_t i = 1; i < count; ++i) {
      if (pos >= data.size()) return corrupt();
      const uint64_t delta = vint::deserialize(data, pos);
      ranges_.push_back({offset, offset + delta});
      offset += delta;
    }
    return pos;
  }
  bool has(size_t i) const { return i < ranges_.size(); }
  const Range& value(size_t i) const { return ranges_[i]; }

 private:
  static IoResult<size_t> corrupt() {
    return std::unexpected(IoError(IoErrorKind::InvalidData, "SSTable corruption: block values run past the block"));
  }
  std::vector<Range> ranges_;
};

class IndexValueReader {
 public:
  using Value = BlockAddr;
  IoResult<size_t> load(std::span<const uint8_t> data) {
    addrs_.clear();
    size_t pos = 0;
    const uint64_t n = vint::deserialize(data, pos);
    uint64_t start = vint::deserialize(data, pos);
    uint64_t ordinal = 0;
    if (n > data.size()) return corrupt();
    for (uint64_t i = 0; i < n; ++i) {
      if (pos >= data.size()) return corrupt();
      const uint64_t len = vint::deserialize(data, pos);
      ordinal += vint::deserialize(data, pos);
      addrs_.push_back({{start, start + len}, ordinal});
      start += len;
    }
    return pos;
  }
  bool has(size_t i) const { return i < addrs_.size(); }
  const BlockAddr& value(size_t i) const { return addrs_[i]; }

 private:
  static IoResult<size_t> corrupt() {
    return std::unexpected(IoError(IoErrorKind::InvalidData, "SSTable corruption: index values run past the block"));
  }
  std::vector<BlockAddr> addrs_;
};

// The flavours: a value type with its writer and reader.
struct VoidSSTable {
  using Value = VoidValue;
  using ValueWriter = VoidValueWriter;
  using ValueReader = VoidValueReader;
};

struct RangeSSTable {
  using Value = Range;
  using ValueWriter = RangeValueWriter;
  using ValueReader = RangeValueReader;
};

}  // namespace sevrik::sstable
