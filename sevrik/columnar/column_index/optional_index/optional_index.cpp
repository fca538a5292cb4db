/*
 * Rows are split into fixed-size blocks, each stored dense or sparse by its number of values, and
 * only blocks with a value are written. The writer streams the row count and the block bodies,
 * then appends the block entries and their count, so opening works from the end backwards. Opening
 * rebuilds one meta per block, gaps included, with the number of values before it and its byte
 * offset. Lookups can therefore index the metas directly by block, and select cursors walk them
 * forward.
 */
#include "columnar/column_index/optional_index/optional_index.h"

#include <limits>
#include <string>

#include "common/binary_serializable.h"
#include "common/panic.h"

namespace sevrik::columnar {

namespace {

IoError corrupt(const std::string& what) {
  return IoError(IoErrorKind::InvalidData, "Corrupt optional index: " + what);
}

// The sum is taken in 64 bits because rounding up could pass u32 max. No rows give no blocks.
uint32_t num_blocks_of(uint32_t num_rows) {
  return static_cast<uint32_t>((uint64_t{num_rows} + kOptionalBlockRows - 1) / kOptionalBlockRows);
}

// The form is not stored: writer and reader both derive it from the row count through this
// function, so changing the threshold changes how existing bytes are read.
OptionalBlockKind kind_of(uint32_t rows_in_block) {
  return rows_in_block >= kDenseBlockThreshold ? OptionalBlockKind::Dense : OptionalBlockKind::Sparse;
}

// A sparse body takes two bytes per row, so it would reach the 10,240 bytes of a dense one at
// 5,120 rows.
uint32_t body_len(OptionalBlockKind kind, uint32_t rows_in_block) {
  return kind == OptionalBlockKind::Dense ? kDenseBlockBytes : 2 * rows_in_block;
}

}  // namespace

IoResult<void> serialize_optional_index_block(std::span<const uint16_t> rows, Write& sink) {
  if (kind_of(static_cast<uint32_t>(rows.size())) == OptionalBlockKind::Dense) return serialize_dense_codec(rows, sink);
  std::vector<uint8_t> bytes;
  bytes.reserve(rows.size() * 2);
  for (const uint16_t row : rows) put_le(bytes, row, 2);
  return sink.write_all(bytes);
}

// Expects strictly increasing rows. A failure midway leaves the bytes already written in the sink,
// since bodies go out as soon as their block is complete.
IoResult<void> serialize_optional_index(const Iterable<uint32_t>& rows, uint32_t num_rows, Write& sink) {
  if (num_rows > kMaxOptionalIndexRows) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput,
                                   "An optional index holds at most 4294901760 rows, got " + std::to_string(num_rows)));
  }
  if (auto r = serialize(VInt{num_rows}, sink); !r) return r;

  std::vector<uint8_t> entries;  // the block entries, written after the bodies
  std::vector<uint16_t> block_rows;
  uint32_t current_block = 0;
  std::optional<uint32_t> previous;
  auto write_block = [&]() -> IoResult<void> {
    if (auto r = serialize_optional_index_block(block_rows, sink); !r) return r;
    // The count is stored minus 1 so that a completely filled block still fits in 16 bits; this
    // needs at least one row, which the callers below check. Block 3 with 10 rows gives 9 << 16 |
    // 3 = 0x00090003.
    put_le(entries, (static_cast<uint32_t>(block_rows.size() - 1) << 16) | current_block, 4);
    return {};
  };

  auto it = rows.boxed_iter();
  while (auto row = it->next()) {
    if (*row >= num_rows || (previous && *row <= *previous)) {
      return std::unexpected(
          IoError(IoErrorKind::InvalidInput, "Optional index rows must increase and stay below the row count, got " +
                                                 std::to_string(*row) + " after " +
                                                 (previous ? std::to_string(*previous) : std::string("none")) + " of " +
                                                 std::to_string(num_rows) + " rows"));
    }
    previous = row;
    const uint32_t block = *row / kOptionalBlockRows;
    // The finished block must be written before current_block moves on, because its entry takes
    // the id from there. Blocks passed over in between get neither body nor entry.
    if (!block_rows.empty() && block != current_block) {
      if (auto r = write_block(); !r) return r;
      block_rows.clear();
    }
    current_block = block;
    block_rows.push_back(static_cast<uint16_t>(*row % kOptionalBlockRows));
  }
  // The last block has no following row to trigger its writing. With no rows at all, entries stays
  // empty and the stored block count is 0.
  if (!block_rows.empty()) {
    if (auto r = write_block(); !r) return r;
  }
  if (auto r = sink.write_all(entries); !r) return r;
  // The limit of 4294901760 rows is 65535 * 65536, so at most 65535 blocks exist and the count
  // fits in its 16-bit type.
  const auto num_blocks = static_cast<uint16_t>(entries.size() / kOptionalBlockEntryBytes);
  uint8_t count[kOptionalBlockCountBytes];
  store_le(count, num_blocks, kOptionalBlockCountBytes);
  return sink.write_all(std::span<const uint8_t>(count, kOptionalBlockCountBytes));
}

// Checks sizes, order and bodies before building anything that a lookup reads, so the later
// methods index without checking again.
IoResult<OptionalIndex> OptionalIndex::open(SharedBytes bytes, std::optional<uint32_t> num_docs) {
  if (bytes.size() < kOptionalBlockCountBytes) return std::unexpected(corrupt("too short for its block count"));
  const size_t count_at = bytes.size() - kOptionalBlockCountBytes;
  const auto num_stored = static_cast<uint32_t>(get_le(bytes.data() + count_at, kOptionalBlockCountBytes));
  ByteReader r(bytes.as_span().first(count_at));
  auto rows = VInt::deserialize(r);
  if (!rows) return std::unexpected(rows.error());
  if (*rows > kMaxOptionalIndexRows) return std::unexpected(corrupt("more rows than its block ids can address"));
  if (num_docs && *rows != *num_docs) {
    return std::unexpected(corrupt(std::to_string(*rows) + " rows for " + std::to_string(*num_docs) + " documents"));
  }
  const auto num_rows = static_cast<uint32_t>(*rows);
  const size_t entries_len = size_t{num_stored} * kOptionalBlockEntryBytes;
  // The row count has been consumed from the front by now, so this keeps the entries from
  // overlapping it, and entries_at cannot fall before data_start.
  if (r.remaining() < entries_len) return std::unexpected(corrupt("too short for its block entries"));
  const size_t data_start = r.position();
  const size_t entries_at = count_at - entries_len;
  SharedBytes block_data = bytes.slice(data_start, entries_at);

  const uint32_t num_blocks = num_blocks_of(num_rows);
  auto metas = std::make_shared<std::vector<OptionalBlockMeta>>();
  // The row limit checked above bounds this reservation even when the stored row count is damaged.
  metas->reserve(num_blocks);
  uint32_t rows_before = 0;
  uint32_t offset = 0;
  for (uint32_t i = 0; i < num_stored; ++i) {
    const auto entry = static_cast<uint32_t>(get_le(bytes.data() + entries_at + i * kOptionalBlockEntryBytes, 4));
    const uint32_t block_id = entry & 0xFFFF;
    const uint32_t n = (entry >> 16) + 1;
    // The size of metas is the next block id not yet described, so a smaller id is either a repeat
    // or a step back. A larger one is a gap, filled below with blocks of no rows that share the
    // running count and offset.
    if (block_id < metas->size()) return std::unexpected(corrupt("block entries out of order"));
    if (block_id >= num_blocks) return std::unexpected(corrupt("block id beyond the row count"));
    while (metas->size() < block_id) metas->push_back({OptionalBlockKind::Sparse, 0, rows_before, offset});
    const OptionalBlockKind kind = kind_of(n);
    const uint32_t len = body_len(kind, n);
    // Written as a subtraction because offset never exceeds the data size, whereas a sum with the
    // length could wrap.
    if (len > block_data.size() - offset) return std::unexpected(corrupt("block body beyond the data"));
    // num_sparse stays 0 for a dense block, whose body length is fixed and whose count might not
    // fit in 16 bits.
    const OptionalBlockMeta meta{kind, static_cast<uint16_t>(kind == OptionalBlockKind::Sparse ? n : 0), rows_before,
                                 offset};
    const std::span<const uint8_t> body = block_data.as_span().subspan(offset, len);
    // Only the last block can be cut short by the row count: with 70000 rows, block 1 may use
    // in-block rows below 70000 - 65536 = 4464. The block id check above keeps the subtraction
    // from going below zero.
    const uint64_t limit =
        std::min<uint64_t>(kOptionalBlockRows, uint64_t{num_rows} - uint64_t{block_id} * kOptionalBlockRows);
    const bool valid = kind == OptionalBlockKind::Dense ? DenseBlock(body).is_valid(n, static_cast<uint32_t>(limit))
                                                        : SparseBlock(body).is_valid(static_cast<uint32_t>(limit));
    if (!valid) {
      return std::unexpected(
          corrupt("rows of block " + std::to_string(block_id) + " out of order or past the row count"));
    }
    metas->push_back(meta);
    rows_before += n;
    offset += len;
  }
  while (metas->size() < num_blocks) metas->push_back({OptionalBlockKind::Sparse, 0, rows_before, offset});
  return OptionalIndex(num_rows, rows_before, std::move(block_data), std::move(metas));
}

// A gap block has num_sparse 0 and so yields an empty span, even when its offset equals the end of
// the data.
std::span<const uint8_t> OptionalIndex::body(const OptionalBlockMeta& meta) const {
  const uint32_t len = meta.kind == OptionalBlockKind::Dense ? kDenseBlockBytes : 2u * meta.num_sparse;
  return block_data_.as_span().subspan(meta.start_byte_offset, len);
}

// The number of values in documents before doc, whether or not doc itself has one. Any document at
// or past the row count gets the total, which keeps the result usable as the end of a range.
uint32_t OptionalIndex::rank(uint32_t doc) const {
  if (doc >= num_rows_) return num_non_null_rows_;
  const OptionalBlockMeta& meta = (*block_metas_)[doc / kOptionalBlockRows];
  const auto row = static_cast<uint16_t>(doc % kOptionalBlockRows);
  const uint32_t in_block = meta.kind == OptionalBlockKind::Dense ? dense(meta).rank(row) : sparse(meta).rank(row);
  return meta.non_null_rows_before + in_block;
}

std::optional<uint32_t> OptionalIndex::rank_if_exists(uint32_t doc) const {
  const uint32_t block = doc / kOptionalBlockRows;
  // Comparing blocks instead of rows is enough: a document past the row count but inside the last
  // block finds no value there, since open rejects bodies with such rows.
  if (block >= block_metas_->size()) return std::nullopt;
  const OptionalBlockMeta& meta = (*block_metas_)[block];
  const auto row = static_cast<uint16_t>(doc % kOptionalBlockRows);
  const auto in_block =
      meta.kind == OptionalBlockKind::Dense ? dense(meta).rank_if_exists(row) : sparse(meta).rank_if_exists(row);
  if (!in_block) return std::nullopt;
  return meta.non_null_rows_before + *in_block;
}

bool OptionalIndex::contains(uint32_t doc) const {
  const uint32_t block = doc / kOptionalBlockRows;
  if (block >= block_metas_->size()) return false;
  const OptionalBlockMeta& meta = (*block_metas_)[block];
  const auto row = static_cast<uint16_t>(doc % kOptionalBlockRows);
  return meta.kind == OptionalBlockKind::Dense ? dense(meta).contains(row) : sparse(meta).contains(row);
}

OptionalIndexSelectCursor OptionalIndex::select_cursor() const { return OptionalIndexSelectCursor(*this); }

// Runs through the ranks in order with one cursor, so blocks are walked forward once instead of
// being searched for each document. The iterator refers to this index, which must outlive it.
BoxedValueIter<uint32_t> OptionalIndex::iter_docs(uint32_t doc_offset) const {
  class Docs final : public ValueIter<uint32_t> {
   public:
    Docs(const OptionalIndex& index, uint32_t offset) : index_(index), cursor_(index), offset_(offset) {}
    std::optional<uint32_t> next() override {
      if (rank_ >= index_.num_non_null_rows()) return std::nullopt;
      return offset_ + cursor_.select(rank_++);
    }

   private:
    const OptionalIndex& index_;
    OptionalIndexSelectCursor cursor_;
    uint32_t offset_;
    uint32_t rank_ = 0;
  };
  return std::make_unique<Docs>(*this, doc_offset);
}

// One offset per document plus the total, where a document's offset is its rank. Values in
// documents 1 and 3 of 4 give 0 0 1 1 2.
BoxedValueIter<uint32_t> OptionalIndex::iter_start_offsets() const {
  class Offsets final : public ValueIter<uint32_t> {
   public:
    explicit Offsets(const OptionalIndex& index) : index_(index) {}
    std::optional<uint32_t> next() override {
      if (done_) return std::nullopt;
      if (doc_ == index_.num_rows()) {
        // doc_ stays at the row count from here on, so without the flag the total would be
        // repeated forever.
        done_ = true;
        return index_.num_non_null_rows();
      }
      return index_.rank(doc_++);
    }

   private:
    const OptionalIndex& index_;
    uint32_t doc_ = 0;
    bool done_ = false;
  };
  return std::make_unique<Offsets>(*this);
}

// Moves the cursor forward from its current block to the one holding the rank. With blocks of 3, 0
// and 5 values the earlier counts are 0, 3 and 3, so rank 3 passes over block 1 and loads block 2.
void OptionalIndexSelectCursor::load_block(uint32_t rank) {
  const auto metas = index_->block_metas();
  if (rank >= index_->num_non_null_rows()) panic("optional index select: rank beyond the rows with a value");
  // The last block whose earlier rows do not exceed the rank; blocks that store nothing
  // share the count of the block after them and are passed over.
  uint32_t b = block_id_;
  while (b + 1 < metas.size() && metas[b + 1].non_null_rows_before <= rank) ++b;
  block_id_ = b;
  const OptionalBlockMeta& meta = metas[b];
  block_doc_start_ = b * kOptionalBlockRows;
  current_rank_start_ = meta.non_null_rows_before;
  // The last block has no successor to bound it, so u32 max keeps it loaded for the ranks that
  // follow.
  next_block_rank_start_ =
      b + 1 < metas.size() ? metas[b + 1].non_null_rows_before : std::numeric_limits<uint32_t>::max();
  if (meta.kind == OptionalBlockKind::Dense) {
    block_.emplace<DenseBlockSelectCursor>(index_->dense(meta));
  } else {
    block_.emplace<SparseBlock>(index_->sparse(meta));
  }
}

uint32_t OptionalIndexSelectCursor::select(uint32_t rank) {
  // The monostate test covers the first call, when no block is loaded yet. Further ranks inside
  // the same block skip the walk and keep the dense cursor's position.
  if (rank >= next_block_rank_start_ || std::holds_alternative<std::monostate>(block_)) load_block(rank);
  if (rank < current_rank_start_) panic("optional index select: ranks passed to a cursor decreased");
  // The rank counted within the block: in the example of load_block, rank 5 becomes 5 - 3 = 2, the
  // third value of block 2.
  const uint32_t k = rank - current_rank_start_;
  if (auto* sparse = std::get_if<SparseBlock>(&block_)) {
    if (k >= sparse->num_vals()) panic("optional index select: rank beyond the rows with a value");
    return block_doc_start_ + sparse->value(k);
  }
  return block_doc_start_ + std::get<DenseBlockSelectCursor>(block_).select(static_cast<uint16_t>(k));
}

}  // namespace sevrik::columnar
