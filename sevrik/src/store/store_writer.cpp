/*
 * Gathers documents into a block in memory, adds the table of their start offsets and their count,
 * and hands the result to the block compressor. store_bytes sends a block once it is full, while
 * stack and close first send whatever is pending. doc_starts_ and block_ grow together and are
 * emptied together, only after the compressor call succeeds.
 */
#include "store/store_writer.h"

#include <algorithm>
#include <limits>
#include <string>

#include "common/bytes.h"
#include "store/store_format.h"

namespace sevrik {
namespace {

void append_u32(std::vector<uint8_t>& out, uint32_t v) { put_le(out, v, 4); }

}  // namespace

IoResult<StoreWriter> StoreWriter::create(std::unique_ptr<TerminatingWrite> output, Compressor compressor,
                                          size_t block_size, bool dedicated_thread) {
  auto block_compressor = BlockCompressor::create(compressor, std::move(output), dedicated_thread);
  if (!block_compressor) return std::unexpected(block_compressor.error());
  return StoreWriter(compressor, block_size, std::move(*block_compressor));
}

StoreWriter::StoreWriter(Compressor kind, size_t block_size, std::unique_ptr<BlockCompressor> compressor)
    : compressor_kind_(kind), block_size_(block_size), compressor_(std::move(compressor)) {
  // Room for a block and the document crossing its limit (a huge setting reserves no more
  // than a few MiB up front).
  block_.reserve(std::min<size_t>(block_size, size_t{4} << 20) * 5 / 4);
}

bool StoreWriter::block_is_full() const {
  // The comparison is strict: at 8 bytes per document and a block size of 100, a single document
  // of 92 bytes stays and one of 93 is sent.
  return block_.size() + store_format::kFlushBytesPerDoc * doc_starts_.size() > block_size_;
}

IoResult<void> StoreWriter::store_bytes(std::span<const uint8_t> doc_bytes) {
  // The raw block, its offsets table and its count must stay addressable with u32.
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  // Counts one offset for each held document, one for the new document and the final count: the
  // first document needs 4 * (0 + 2) = 8 bytes.
  const uint64_t table = 4 * (static_cast<uint64_t>(doc_starts_.size()) + 2);
  if (block_.size() + doc_bytes.size() + table > kMax) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput, "a document of " + std::to_string(doc_bytes.size()) +
                                                                  " bytes does not fit a doc store block"));
  }
  doc_starts_.push_back(static_cast<uint32_t>(block_.size()));
  block_.insert(block_.end(), doc_bytes.begin(), doc_bytes.end());
  return check_flush_block();
}

IoResult<void> StoreWriter::check_flush_block() {
  if (block_is_full()) return send_current_block();
  return {};
}

IoResult<void> StoreWriter::send_current_block() {
  // With nothing pending, stack and close add no block with a count of zero.
  if (doc_starts_.empty()) return {};
  const size_t data_len = block_.size();
  for (uint32_t start : doc_starts_) append_u32(block_, start);
  append_u32(block_, static_cast<uint32_t>(doc_starts_.size()));
  auto r = compressor_->compress_block_and_write(block_, static_cast<uint32_t>(doc_starts_.size()));
  if (!r) {
    block_.resize(data_len);  // keep the documents, drop the table
    return r;
  }
  block_.clear();
  doc_starts_.clear();
  return {};
}

IoResult<void> StoreWriter::stack(StoreReader reader) {
  // Pending documents go out first so that they keep their place before those of the other store.
  if (auto r = send_current_block(); !r) return r;
  return compressor_->stack_reader(std::move(reader));
}

IoResult<void> StoreWriter::close() {
  if (auto r = send_current_block(); !r) return r;
  return compressor_->close();
}

}  // namespace sevrik
