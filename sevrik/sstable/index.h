// The block index of a table: from a key to the block that may hold it, and from a key
// ordinal to the block that holds it.
//
// Version 3 (written): a transducer from each block's index key to its block number, and a
// BlockAddrStore of the blocks' byte ranges and first ordinals in groups of 128 (format at
// the top of index.cpp). Tables of fewer than 2 blocks have no index (SingleRange).
// Version 2 (read only): a run of blocks whose keys are the index keys and whose values
// are block addresses (IndexValueReader).
//
// Thread safety: builders belong to one thread; an SSTableIndex is immutable and may be
// shared between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "common/io_error.h"
#include "common/shared_bytes.h"
#include "common/write.h"
#include "fst/error.h"
#include "fst/fst.h"
#include "sstable/value.h"

namespace sevrik::sstable {

struct BlockMeta {
  std::vector<uint8_t> last_key;  // the block's index key
  BlockAddr block_addr;
};

// A transducer error as an I/O error: an I/O error inside it unchanged, any other as kind
// Other with the transducer error's text.
IoError fst_error_to_io_error(const fst::Error& e);

class BlockAddrStoreWriter {
 public:
  BlockAddrStoreWriter() { pending_.reserve(kBlocksPerGroup); }
  // Queues an address; a full group of 128 is encoded at once.
  IoResult<void> write_block_meta(const BlockAddr& addr);
  // Encodes the pending group (nothing when empty).
  IoResult<void> flush_block();
  const std::vector<uint8_t>& metas() const { return metas_; }
  const std::vector<uint8_t>& packed() const { return packed_; }

 private:
  std::vector<uint8_t> metas_;
  std::vector<uint8_t> packed_;
  std::vector<BlockAddr> pending_;
};

class SSTableIndexBuilder {
 public:
  void add_block(std::span<const uint8_t> last_key, Range byte_range, uint64_t first_ordinal);
  // Shortens the last block's key toward `next_key`, the first key of the next block.
  // Fails (InvalidInput "assertion failed: &left[..] < right") unless the key is below it.
  IoResult<void> shorten_last_block_key_given_next_key(std::span<const uint8_t> next_key);
  // Writes the index section body (transducer, metas length, metas, packed addresses) for 2
  // or more blocks, nothing otherwise; returns the transducer's length F (0 when nothing
  // was written).
  IoResult<uint64_t> serialize(Write& out) const;
  const std::vector<BlockMeta>& blocks() const { return blocks_; }

 private:
  std::vector<BlockMeta> blocks_;
};

// One group's decoded meta (36 bytes).
struct BlockAddrBlockMetadata {
  uint64_t data_offset = 0;
  uint64_t base_start = 0;
  uint64_t base_ordinal = 0;
  uint32_t start_slope = 0;
  uint32_t ordinal_slope = 0;
  uint8_t ordinal_width = 0;
  uint8_t start_width = 0;
  uint16_t last_index = 0;

  static BlockAddrBlockMetadata deserialize(const uint8_t* p);
  void serialize(std::vector<uint8_t>& out) const;
  // The address of entry `a` of the group from its packed bytes; none when the entry does
  // not exist, the bytes are too short or a width is above 56.
  std::optional<BlockAddr> deserialize_block_addr(std::span<const uint8_t> packed, size_t a) const;
  // The first ordinal of entry a (1 <= a <= last_index) without decoding its start.
  std::optional<uint64_t> first_ordinal_of(std::span<const uint8_t> packed, size_t a) const;
};

class BlockAddrStore {
 public:
  BlockAddrStore() = default;
  BlockAddrStore(SharedBytes metas, SharedBytes packed) : metas_(std::move(metas)), packed_(std::move(packed)) {}

  std::optional<BlockAddr> get(uint64_t block) const;
  // The last block whose first ordinal is <= `ord`, with its address; none on corrupt data.
  std::optional<std::pair<uint64_t, BlockAddr>> binary_search_ord(uint64_t ord) const;

 private:
  std::optional<BlockAddrBlockMetadata> group(uint64_t g) const;
  std::span<const uint8_t> group_bytes(const BlockAddrBlockMetadata& meta) const;
  uint64_t num_groups() const { return metas_.size() / kGroupMetaLen; }

  SharedBytes metas_;
  SharedBytes packed_;
};

class SSTableIndexV3 {
 public:
  // `bytes` is the index section without its trailing u64, `fst_len` that u64. Fails on
  // an unreadable transducer or lengths beyond the bytes.
  static IoResult<SSTableIndexV3> load(SharedBytes bytes, uint64_t fst_len);
  // The block number of the first index key >= `key`; none above every index key.
  std::optional<uint64_t> locate_with_key(std::span<const uint8_t> key) const;
  std::optional<BlockAddr> get_block(uint64_t block) const { return store_.get(block); }
  uint64_t locate_with_ord(uint64_t ord) const;

 private:
  SSTableIndexV3(fst::Fst fst, BlockAddrStore store) : fst_(std::move(fst)), store_(std::move(store)) {}
  fst::Fst fst_;
  BlockAddrStore store_;
};

class SSTableIndex {
 public:
  // The index of a table with at most one block: every lookup answers this address.
  static SSTableIndex single_range(BlockAddr addr) { return SSTableIndex(addr); }
  static SSTableIndex v3(SSTableIndexV3 index) { return SSTableIndex(std::move(index)); }
  // Loads a version-2 index section; fails on any read error.
  static IoResult<SSTableIndex> load_v2(SharedBytes section);

  std::optional<uint64_t> locate_with_key(std::span<const uint8_t> key) const;
  std::optional<BlockAddr> get_block(uint64_t block) const;
  std::optional<BlockAddr> get_block_with_key(std::span<const uint8_t> key) const {
    const auto b = locate_with_key(key);
    return b ? get_block(*b) : std::nullopt;
  }
  uint64_t locate_with_ord(uint64_t ord) const;

  bool is_single_range() const { return std::holds_alternative<BlockAddr>(v_); }
  bool is_v2() const { return std::holds_alternative<std::vector<BlockMeta>>(v_); }

 private:
  explicit SSTableIndex(BlockAddr a) : v_(a) {}
  explicit SSTableIndex(SSTableIndexV3 i) : v_(std::move(i)) {}
  explicit SSTableIndex(std::vector<BlockMeta> blocks) : v_(std::move(blocks)) {}
  std::variant<std::vector<BlockMeta>, SSTableIndexV3, BlockAddr> v_;
};

}  // namespace sevrik::sstable
