// OptionalIndex: the set of documents of a segment that have a value in a column (at most
// one each), with rank (doc id -> row id), membership and a forward select cursor (row id
// -> doc id); and its writer.
//
// Doc ids fall into blocks of 65,536 rows: block id = doc >> 16, in-block row = doc & 0xFFFF.
// Only blocks holding at least one row are stored, each sparse (sparse.h) when it holds at
// most 5,119 rows and dense (dense.h, 10,240 bytes) from 5,120 rows on; at 5,120 rows both
// forms take 10,240 bytes.
//
//   optional index := num_rows:VInt block_body* block_entry* num_blocks:u16
//   block_entry    := u32 ((rows in the block - 1) << 16 | block id), little-endian
// Bodies and entries follow increasing block id; a body's form and length follow from its
// entry, its offset from the bodies before it. Examples: 0 rows -> 80 00 00; 10 rows with
// values at docs 1 and 7 -> 8A | 01 00 07 00 | 00 00 01 00 | 01 00.
//
// Because block ids and the block count are 16 bits wide, an index covers at most 65,535
// blocks: the writer refuses more than 4,294,901,760 rows.
//
// Opening checks everything a lookup relies on, so that damaged bytes give an InvalidData
// error and never a read outside them: the row count against the column's documents (when
// known; before the block table is built for it), the lengths, block ids strictly
// increasing and below the row count's blocks, bodies within the data, sparse rows strictly
// increasing, dense ranks consistent with their bits, and no row at or above the row count.
// The work is bounded by the bytes and by 65,535 block entries, whatever the header says.
//
// Thread safety: an opened index is immutable; copies share its bytes and its block table
// and may be used from any number of threads. A select cursor belongs to its caller.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "columnar/column_index/optional_index/dense.h"
#include "columnar/column_index/optional_index/sparse.h"
#include "columnar/column_values/column_values.h"
#include "common/shared_bytes.h"
#include "common/write.h"

namespace sevrik::columnar {

inline constexpr uint32_t kOptionalBlockRows = 65536;
inline constexpr uint32_t kDenseBlockThreshold = 5120;
inline constexpr uint32_t kMaxOptionalIndexRows = 65535u * kOptionalBlockRows;  // 4,294,901,760
inline constexpr size_t kOptionalBlockEntryBytes = 4;
inline constexpr size_t kOptionalBlockCountBytes = 2;

enum class OptionalBlockKind : uint8_t { Sparse, Dense };

// One entry of the block table; a block that stores nothing is an empty sparse block whose
// counts carry on from the block before it.
struct OptionalBlockMeta {
  OptionalBlockKind kind = OptionalBlockKind::Sparse;
  uint16_t num_sparse = 0;            // rows of a sparse block
  uint32_t non_null_rows_before = 0;  // rows with a value in all earlier blocks
  uint32_t start_byte_offset = 0;     // offset of the body in the block data
  bool operator==(const OptionalBlockMeta&) const = default;
};

// Writes one block body in the form its length selects.
IoResult<void> serialize_optional_index_block(std::span<const uint16_t> rows, Write& sink);

// Writes the optional index of `rows` (the docs that have a value, strictly increasing,
// each below `num_rows`). Fails with the sink's error (what was written stays written), or
// InvalidInput before writing anything when num_rows exceeds kMaxOptionalIndexRows, or
// InvalidInput when a row breaks the order or the row count.
IoResult<void> serialize_optional_index(const Iterable<uint32_t>& rows, uint32_t num_rows, Write& sink);

class OptionalIndexSelectCursor;

class OptionalIndex {
 public:
  // Opens the optional layout (without the column index's kind byte), whose row count must
  // be `num_docs` when the column knows its documents. Fails with the VInt error for a row
  // count cut short, or InvalidData for bytes that are not a valid index.
  static IoResult<OptionalIndex> open(SharedBytes bytes, std::optional<uint32_t> num_docs = std::nullopt);

  uint32_t num_rows() const { return num_rows_; }
  uint32_t num_non_null_rows() const { return num_non_null_rows_; }

  // The number of docs with a value below `doc`; num_non_null_rows at or past num_rows.
  uint32_t rank(uint32_t doc) const;
  // Whether `doc` has a value (never for a doc past the block table).
  bool contains(uint32_t doc) const;
  // The row id of `doc` when it has a value.
  std::optional<uint32_t> rank_if_exists(uint32_t doc) const;
  // A fresh select cursor; the index must outlive it.
  OptionalIndexSelectCursor select_cursor() const;

  std::span<const OptionalBlockMeta> block_metas() const { return *block_metas_; }

  // The docs with a value in increasing order, each plus `doc_offset` (a segment's first
  // doc in a stacked merge). The iterator refers to the index, which must outlive it.
  BoxedValueIter<uint32_t> iter_docs(uint32_t doc_offset) const;
  // The index seen as a multivalued one: rank(d) for every doc d, then num_non_null_rows
  // (num_rows + 1 values). The iterator refers to the index, which must outlive it.
  BoxedValueIter<uint32_t> iter_start_offsets() const;

 private:
  friend class OptionalIndexSelectCursor;
  OptionalIndex(uint32_t num_rows, uint32_t num_non_null_rows, SharedBytes block_data,
                std::shared_ptr<const std::vector<OptionalBlockMeta>> metas)
      : num_rows_(num_rows),
        num_non_null_rows_(num_non_null_rows),
        block_data_(std::move(block_data)),
        block_metas_(std::move(metas)) {}

  std::span<const uint8_t> body(const OptionalBlockMeta& meta) const;
  SparseBlock sparse(const OptionalBlockMeta& meta) const { return SparseBlock(body(meta)); }
  DenseBlock dense(const OptionalBlockMeta& meta) const { return DenseBlock(body(meta)); }

  uint32_t num_rows_;
  uint32_t num_non_null_rows_;
  SharedBytes block_data_;
  std::shared_ptr<const std::vector<OptionalBlockMeta>> block_metas_;
};

inline IoResult<OptionalIndex> open_optional_index(SharedBytes bytes) { return OptionalIndex::open(std::move(bytes)); }

// A forward-only select over one optional index. Ranks passed to one cursor must not
// decrease and must be below num_non_null_rows (a violation stops the process); a batch of
// increasing ranks costs one walk over the blocks and mini-blocks.
class OptionalIndexSelectCursor {
 public:
  explicit OptionalIndexSelectCursor(const OptionalIndex& index) : index_(&index) {}
  // The doc id of the row with rank `rank`.
  uint32_t select(uint32_t rank);

 private:
  void load_block(uint32_t rank);

  const OptionalIndex* index_;
  uint32_t block_id_ = 0;
  uint32_t block_doc_start_ = 0;
  uint32_t current_rank_start_ = 0;
  uint32_t next_block_rank_start_ = 0;  // 0 in a fresh cursor, so the first call loads
  std::variant<std::monostate, SparseBlock, DenseBlockSelectCursor> block_;
};

}  // namespace sevrik::columnar
