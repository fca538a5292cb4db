// MultivaluedIndex: the column index of a column whose documents hold any number of
// values: one start offset per document plus one, the row id of each document's first
// value, ending with the total number of values. Stored as u32 column values (see
// u64_based.h, codecs Bitpacked or Linear). Example: documents holding 2, 0 and 1 values
// have the start offsets 0, 2, 2, 3.
//
// Opening checks that the offsets never decrease, fit in u32 and number at least one (and
// one more than the column's documents, when it knows them), so that no lookup or batch
// select can run past the last document on damaged bytes, and a damaged count cannot
// make the check itself run long.
//
// Thread safety: immutable; copies share the offsets and may be used from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "columnar/column_values/column_values.h"
#include "common/shared_bytes.h"

namespace sevrik::columnar {

// A half-open range of row ids (or doc ids).
struct RowRange {
  uint32_t start = 0;
  uint32_t end = 0;
  bool empty() const { return start >= end; }
  bool operator==(const RowRange&) const = default;
};

class MultivaluedIndex {
 public:
  // Opens the stored start offsets: the u64 loader's errors, or InvalidData for offsets
  // that are missing, decrease or exceed u32, or (when `num_docs` is given) are not
  // num_docs + 1, which is checked before they are read.
  static IoResult<MultivaluedIndex> open(SharedBytes bytes, std::optional<uint32_t> num_docs = std::nullopt);
  // Over offsets held elsewhere; the caller vouches for them (at least one, non-decreasing).
  explicit MultivaluedIndex(std::shared_ptr<const ColumnValues<uint32_t>> start_index_column)
      : start_index_column_(std::move(start_index_column)) {}

  const std::shared_ptr<const ColumnValues<uint32_t>>& start_index_column() const { return start_index_column_; }
  // The number of documents: the offsets' num_vals minus 1.
  uint32_t num_docs() const { return start_index_column_->num_vals() - 1; }
  // The row id of the first value of `doc` (doc may equal num_docs: the total).
  uint32_t start(uint32_t doc) const { return start_index_column_->get_val(doc); }

  // The rows of `doc` (below num_docs).
  RowRange range(uint32_t doc) const { return {start(doc), start(doc + 1)}; }
  // The rows of the documents of the half-open window [docs.start, docs.end), the window
  // clamped to the documents.
  RowRange docid_range_to_rowids(RowRange docs) const;
  // Turns the increasing row ids `ranks` (rows of documents from `docid_start` on) into the
  // doc ids owning them, each once, in increasing order. Row ids below the rows of
  // docid_start or at or past the total stop the process.
  void select_batch_in_place(uint32_t docid_start, std::vector<uint32_t>& ranks) const;

 private:
  std::shared_ptr<const ColumnValues<uint32_t>> start_index_column_;
};

}  // namespace sevrik::columnar
