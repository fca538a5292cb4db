// StoreReader: reads the stored documents of one segment's `.store` file (format:
// store/store_writer.h). A document is found through the skip index, its block is
// decompressed through a small LRU cache of decompressed blocks, and its bytes are a slice
// of that block (no copy).
//
// Thread safety: a reader may be used from any number of threads at once; its only mutable
// state is the block cache (see store/block_cache.h). Two threads that miss the same block
// both decompress it. Iterators and cursors are used by one thread and must not outlive
// their reader.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "common/alive_bit_set.h"
#include "common/error.h"
#include "common/file_slice.h"
#include "common/shared_bytes.h"
#include "schema/document.h"
#include "store/block_cache.h"
#include "store/checkpoint.h"
#include "store/decompressor.h"
#include "store/skip_index.h"

namespace sevrik {

class StoreReader;

// The byte range [start, end) of the document at `position` inside a decompressed block.
// Fails with InternalError "Attempted to read doc from wrong block" when the block holds no
// such position, and with DataCorruption when the block is too short for its count and
// offset table. The range itself is not checked (see StoreReader::get_document_bytes).
Result<std::pair<size_t, size_t>> block_read_index(std::span<const uint8_t> block, uint32_t position);

// The documents of a store in id order, skipping deleted ones (see StoreReader::iter_raw).
class RawDocIterator {
 public:
  // The next document's bytes or error; none when the walk is over.
  std::optional<Result<SharedBytes>> next();

 private:
  friend class StoreReader;
  RawDocIterator(const StoreReader& reader, const AliveBitSet* alive);
  void read_current_block();

  const StoreReader* reader_;
  const AliveBitSet* alive_;
  LayerCursor cursor_;
  std::optional<Checkpoint> current_;
  std::optional<SharedBytes> block_;
  IoErrorKind block_error_kind_ = IoErrorKind::Other;
  std::optional<SevrikError> pending_error_;  // a corrupt skip index, reported once
  uint32_t doc_ = 0;
  uint32_t num_docs_ = 0;
  uint32_t position_ = 0;
};

class StoreReader {
 public:
  // Opens the body of a `.store` file (without the managed file footer), caching up to
  // `cache_num_blocks` decompressed blocks (0: no cache). Fails with the I/O errors of
  // DocStoreFooter::extract_footer and SkipIndex::open, or InvalidData when the footer's
  // skip-index offset lies beyond the body.
  static IoResult<StoreReader> open(const FileSlice& body, size_t cache_num_blocks);

  StoreReader(StoreReader&&) noexcept = default;
  StoreReader& operator=(StoreReader&&) noexcept = default;

  // The decoded document. Fails as get_document_bytes does, with IoError when its value
  // count cannot be read, and with DeserializeError when it cannot be decoded.
  Result<SevrikDocument> get(uint32_t doc_id) const;
  // The document's first value of each of `fields` only (see deserialize_first_values);
  // fails as `get` does.
  Result<SevrikDocument> get_first_values(uint32_t doc_id, std::span<const Field> fields) const;
  // The document's binary form, a slice of its cached block. Fails with InvalidArgument
  // "Failed to lookup Doc #{}." for an id beyond the store, IoError when its block cannot
  // be read, and DataCorruption for a corrupt skip index or block.
  Result<SharedBytes> get_document_bytes(uint32_t doc_id) const;
  // The decompressed block of a layer-0 checkpoint, through the cache. Fails with the I/O
  // error of reading or decompressing it (nothing is cached then).
  IoResult<SharedBytes> read_block(const Checkpoint& checkpoint) const;
  // The binary forms of all documents in id order; with `alive`, the deleted ones (bit
  // clear) are skipped. `alive` must outlive the iterator. Each block is read once.
  RawDocIterator iter_raw(const AliveBitSet* alive = nullptr) const;

  // The layer-0 checkpoints, one per block (used to stack this store onto another).
  LayerCursor block_checkpoints() const { return skip_index_->checkpoints(); }
  // The block area, exactly as stored.
  const FileSlice& block_data() const { return data_; }
  Decompressor decompressor() const { return decompressor_; }
  uint64_t block_area_num_bytes() const { return data_.len(); }
  uint64_t skip_index_num_bytes() const { return skip_index_num_bytes_; }
  CacheStats cache_stats() const { return cache_->stats(); }

 private:
  StoreReader(Decompressor decompressor, FileSlice data, std::shared_ptr<const SkipIndex> skip_index,
              uint64_t skip_index_num_bytes, size_t cache_num_blocks);

  Decompressor decompressor_;
  FileSlice data_;
  std::shared_ptr<const SkipIndex> skip_index_;
  uint64_t skip_index_num_bytes_ = 0;
  std::unique_ptr<BlockCache> cache_;
};

}  // namespace sevrik
