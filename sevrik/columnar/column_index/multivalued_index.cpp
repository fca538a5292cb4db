/*
 * Opening turns stored u64 offsets into a checked u32 column, and the lookups then translate
 * between documents and rows by reading neighbouring offsets. docid_range_to_rowids goes from
 * documents to rows with two reads, while select_batch_in_place goes the other way by walking the
 * offsets forward alongside the sorted row ids. Both lean on the order that open checks, or that
 * the caller of the other constructor vouches for.
 */
#include "columnar/column_index/multivalued_index.h"

#include <algorithm>
#include <limits>
#include <string>

#include "columnar/column_values/u64_based/u64_based.h"
#include "common/panic.h"

namespace sevrik::columnar {

IoResult<MultivaluedIndex> MultivaluedIndex::open(SharedBytes bytes, std::optional<uint32_t> num_docs) {
  auto offsets = load_u64_based_column_values<uint64_t>(std::move(bytes));
  if (!offsets) return std::unexpected(offsets.error());
  const ColumnValues<uint64_t>& column = **offsets;
  if (column.num_vals() == 0) {
    return std::unexpected(IoError(IoErrorKind::InvalidData, "Corrupt multivalued index: no start offset"));
  }
  // The count comes from the offsets' own header: checked before the scan below walks it.
  if (num_docs && column.num_vals() != uint64_t{*num_docs} + 1) {
    // The sum above is taken in 64 bits, so a document count of u32 max does not wrap to 0.
    return std::unexpected(IoError(IoErrorKind::InvalidData, "Corrupt multivalued index: " +
                                                                 std::to_string(column.num_vals()) +
                                                                 " start offsets for " + std::to_string(*num_docs) +
                                                                 " documents"));
  }
  uint64_t previous = 0;
  auto it = column.iter();
  while (auto v = it->next()) {
    if (*v < previous || *v > std::numeric_limits<uint32_t>::max()) {
      return std::unexpected(
          IoError(IoErrorKind::InvalidData, "Corrupt multivalued index: start offsets decrease or exceed u32"));
    }
    previous = *v;
  }
  using ToU32 = StrictlyMonotonicMappingToInternal<uint32_t>;
  using Column =
      MonotonicMappingColumn<std::shared_ptr<const ColumnValues<uint64_t>>, StrictlyMonotonicMappingInverter<ToU32>>;
  // The mapping presents the u64 offsets as u32 on reading; the scan above has shown that each one
  // fits, so no offset is cut.
  return MultivaluedIndex(std::make_shared<Column>(std::move(*offsets)));
}

RowRange MultivaluedIndex::docid_range_to_rowids(RowRange docs) const {
  const uint32_t n = num_docs();
  const uint32_t end = std::min(docs.end, n);
  // Clamping the start to the already clamped end keeps the result ordered. With offsets 0 2 2 3,
  // the window [1, 9) becomes [1, 3) and gives rows [2, 3), while [5, 9) becomes [3, 3) and gives
  // the empty [3, 3).
  const uint32_t start = std::min(docs.start, end);
  return {this->start(start), this->start(end)};
}

// One merge-like pass. With offsets 0 2 2 3 and row ids 0 1 2, rows 0 and 1 belong to document 0,
// row 2 passes over the empty document 1 to document 2, and ranks ends as 0 2.
void MultivaluedIndex::select_batch_in_place(uint32_t docid_start, std::vector<uint32_t>& ranks) const {
  if (ranks.empty()) return;
  if (docid_start > num_docs()) panic("multivalued select: first document past the last one");
  if (start(docid_start) > ranks.front()) panic("multivalued select: row ids before the first document");
  const uint32_t n = num_docs();
  uint32_t doc = docid_start;
  size_t write = 0;
  std::optional<uint32_t> last_written;
  for (const uint32_t row : ranks) {
    while (true) {
      if (doc >= n) panic("multivalued select: row id past the last document");
      if (start(doc + 1) > row) break;
      ++doc;
    }
    // Writing into the list being read works because write never passes the read position. On a
    // repeated document write stays put, so the next document overwrites this slot or the resize
    // cuts it off.
    ranks[write] = doc;
    if (last_written != doc) ++write;
    last_written = doc;
  }
  ranks.resize(write);
}

}  // namespace sevrik::columnar
