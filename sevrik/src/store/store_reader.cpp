/*
 * Finds stored documents by id and walks them in id order. A lookup goes from the skip index to a
 * checkpoint, through the block cache to a decompressed block, and from the offset table at the
 * block's end to a slice of its bytes, which get and get_first_values then decode. RawDocIterator
 * follows the checkpoints with its own cursor and holds the current block itself. Both paths share
 * read_block and document_slice.
 */
#include "store/store_reader.h"

#include <string>

#include "common/byte_reader.h"
#include "common/bytes.h"
#include "common/vint.h"
#include "schema/doc_codec.h"
#include "store/doc_store_footer.h"

namespace sevrik {
namespace {

uint32_t read_u32_at(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(get_le(bytes.data() + at, 4));
}

SevrikError skip_index_corruption(const IoError& error) { return SevrikError::data_corruption(error.message()); }

// The bytes of the document at `position` of `block`, checked against the block.
Result<SharedBytes> document_slice(const SharedBytes& block, uint32_t position) {
  auto range = block_read_index(block.as_span(), position);
  if (!range) return std::unexpected(range.error());
  const auto [start, end] = *range;
  // The offsets come back as stored, so a damaged table can give a reversed range or one past the
  // block; both must be ruled out before slicing.
  if (start > end || end > block.size()) {
    return fail(SevrikError::data_corruption("doc store block gives document " + std::to_string(position) +
                                             " the range " + std::to_string(start) + ".." + std::to_string(end) +
                                             ", outside the block's " + std::to_string(block.size()) + " bytes"));
  }
  return block.slice(start, end);
}

}  // namespace

// Reads the block from its end: the count is the last 4 bytes and the table of start offsets lies
// just before it. Two documents of 3 and 2 bytes make 5 + 8 + 4 = 17 bytes: count_at is 13,
// table_at is 5, position 0 gives 0..3 and position 1 gives 3..5.
Result<std::pair<size_t, size_t>> block_read_index(std::span<const uint8_t> block, uint32_t position) {
  if (block.size() < 4) return fail(SevrikError::data_corruption("doc store block is shorter than its document count"));
  const size_t count_at = block.size() - 4;
  const uint32_t count = read_u32_at(block, count_at);
  if (position >= count) return fail(SevrikError::internal_error("Attempted to read doc from wrong block"));
  // Widened to 64 bits since the count comes from the block: 0x40000000 * 4 would wrap to 0 in 32
  // bits and pass. The check also keeps table_at from going below zero.
  if (static_cast<uint64_t>(count) * 4 > count_at) {
    return fail(SevrikError::data_corruption("doc store block is too short for the offsets of its " +
                                             std::to_string(count) + " documents"));
  }
  const size_t table_at = count_at - static_cast<size_t>(count) * 4;
  const size_t start = read_u32_at(block, table_at + static_cast<size_t>(position) * 4);
  // The last document has no following start, so it ends where the table begins. position + 1
  // cannot wrap because position is below count.
  const size_t end = position + 1 < count ? read_u32_at(block, table_at + static_cast<size_t>(position + 1) * 4) : table_at;
  return std::pair<size_t, size_t>(start, end);
}

StoreReader::StoreReader(Decompressor decompressor, FileSlice data, std::shared_ptr<const SkipIndex> skip_index,
                         uint64_t skip_index_num_bytes, size_t cache_num_blocks)
    : decompressor_(decompressor),
      data_(std::move(data)),
      skip_index_(std::move(skip_index)),
      skip_index_num_bytes_(skip_index_num_bytes),
      cache_(std::make_unique<BlockCache>(cache_num_blocks)) {}

IoResult<StoreReader> StoreReader::open(const FileSlice& body, size_t cache_num_blocks) {
  auto extracted = DocStoreFooter::extract_footer(body);
  if (!extracted) return std::unexpected(extracted.error());
  const FileSlice& rest = extracted->rest;
  if (extracted->footer.offset > rest.len()) {
    return std::unexpected(IoError(IoErrorKind::InvalidData,
                                   "doc store skip index offset " + std::to_string(extracted->footer.offset) +
                                       " lies beyond the " + std::to_string(rest.len()) + " bytes before the footer"));
  }
  auto parts = rest.split(extracted->footer.offset);
  if (!parts) return std::unexpected(parts.error());
  auto skip_bytes = parts->second.read_bytes();
  if (!skip_bytes) return std::unexpected(skip_bytes.error());
  const uint64_t skip_len = skip_bytes->size();
  auto skip_index = SkipIndex::open(std::move(*skip_bytes));
  if (!skip_index) return std::unexpected(skip_index.error());
  return StoreReader(extracted->footer.decompressor, std::move(parts->first),
                     std::make_shared<const SkipIndex>(std::move(*skip_index)), skip_len, cache_num_blocks);
}

IoResult<SharedBytes> StoreReader::read_block(const Checkpoint& checkpoint) const {
  // A block is known by where it starts in the block area, so lookups and iterators meet on the
  // same cache entry.
  const auto key = static_cast<size_t>(checkpoint.byte_start);
  if (auto cached = cache_->get(key)) return std::move(*cached);
  auto encoded = data_.read_bytes_slice(checkpoint.byte_start, checkpoint.byte_end);
  if (!encoded) return std::unexpected(encoded.error());
  auto block = decompressor_.decompress(encoded->as_span());
  if (!block) return std::unexpected(block.error());
  cache_->put(key, *block);
  return std::move(*block);
}

Result<SharedBytes> StoreReader::get_document_bytes(uint32_t doc_id) const {
  auto checkpoint = skip_index_->seek(doc_id);
  if (!checkpoint) return fail(skip_index_corruption(checkpoint.error()));
  if (!*checkpoint) return fail(SevrikError::invalid_argument("Failed to lookup Doc #" + std::to_string(doc_id) + "."));
  const Checkpoint& c = **checkpoint;
  // Without this check the unsigned subtraction below would wrap: doc 5 in a block starting at 8
  // would ask for position 4294967293. An id past the block's last document is caught by
  // block_read_index instead.
  if (doc_id < c.doc_start) {
    return fail(SevrikError::data_corruption("doc store skip index sends doc " + std::to_string(doc_id) +
                                             " to the block of " + c.debug()));
  }
  auto block = read_block(c);
  if (!block) return fail(SevrikError(block.error()));
  return document_slice(*block, doc_id - c.doc_start);
}

Result<SevrikDocument> StoreReader::get(uint32_t doc_id) const {
  auto bytes = get_document_bytes(doc_id);
  if (!bytes) return std::unexpected(bytes.error());
  ByteReader reader(bytes->as_span());
  // Reading the value count moves the reader on to the body, so it has to come before the decoding
  // call.
  auto count = VInt::deserialize(reader);
  if (!count) return fail(SevrikError(count.error()));
  auto doc = deserialize_doc_body(reader, *count);
  if (!doc) return fail(SevrikError(doc.error()));
  return std::move(*doc);
}

Result<SevrikDocument> StoreReader::get_first_values(uint32_t doc_id, std::span<const Field> fields) const {
  auto bytes = get_document_bytes(doc_id);
  if (!bytes) return std::unexpected(bytes.error());
  ByteReader reader(bytes->as_span());
  auto count = VInt::deserialize(reader);
  if (!count) return fail(SevrikError(count.error()));
  auto doc = deserialize_first_values(reader, *count, fields);
  if (!doc) return fail(SevrikError(doc.error()));
  return std::move(*doc);
}

RawDocIterator StoreReader::iter_raw(const AliveBitSet* alive) const { return RawDocIterator(*this, alive); }

RawDocIterator::RawDocIterator(const StoreReader& reader, const AliveBitSet* alive)
    : reader_(&reader), alive_(alive), cursor_(reader.block_checkpoints()) {
  // A second cursor runs through the whole layer first: the last doc_end gives the number of ids,
  // and a damaged index is known before any document is returned.
  LayerCursor counter = reader.block_checkpoints();
  while (auto c = counter.next()) num_docs_ = c->doc_end;
  if (counter.error()) {
    pending_error_ = skip_index_corruption(*counter.error());
    return;
  }
  current_ = cursor_.next();
  read_current_block();
}

void RawDocIterator::read_current_block() {
  // Dropped first so that a failed read, or the end of the checkpoints, cannot leave the previous
  // block in use for later documents.
  block_.reset();
  if (!current_) return;
  auto block = reader_->read_block(*current_);
  if (block) {
    block_ = std::move(*block);
  } else {
    block_error_kind_ = block.error().kind();
  }
}

std::optional<Result<SharedBytes>> RawDocIterator::next() {
  if (pending_error_) {
    auto error = std::move(*pending_error_);
    pending_error_.reset();
    // The constructor may have counted some documents before it met the damage; zero ends the walk
    // after this one error.
    num_docs_ = 0;
    return Result<SharedBytes>(std::unexpected(std::move(error)));
  }
  while (doc_ < num_docs_) {
    const uint32_t doc = doc_++;
    // Move on to the checkpoint holding `doc` (a corrupt index may hold empty ranges).
    bool moved = false;
    // doc_end is exclusive. With checkpoints 0..3, 3..3 and 3..5, doc 3 passes the first two and
    // stops at the third, and only that block is read.
    while (current_ && doc >= current_->doc_end) {
      current_ = cursor_.next();
      moved = true;
    }
    if (moved) {
      position_ = 0;
      read_current_block();
    }
    // Counted for deleted documents too, since they still hold a slot in the block: if doc 3 of
    // 3..5 is deleted, doc 4 must still read position 1.
    const uint32_t position = position_++;
    if (alive_ && !alive_->is_alive(doc)) continue;
    if (!current_) {
      return Result<SharedBytes>(std::unexpected(SevrikError::data_corruption(
          "the current checkpoint in the doc store iterator is none, this should never happen")));
    }
    // A block that cannot be read gives one error for each live document in it; the walk then goes
    // on with the next block.
    if (!block_) {
      return Result<SharedBytes>(
          std::unexpected(SevrikError(IoError(block_error_kind_, "error when reading block in doc store"))));
    }
    return document_slice(*block_, position);
  }
  return std::nullopt;
}

}  // namespace sevrik
