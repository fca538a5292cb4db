/*
 * Answers lookups between doc ids and row ids by visiting the shape held in `index_`, and builds
 * that shape from stored bytes. Empty and full indexes are answered on the spot, while the other
 * two pass the work to their own classes. `open_column_index` picks the shape from the first byte
 * and leaves the rest to that shape's opener.
 */
#include "columnar/column_index/column_index.h"

#include "columnar/invalid_data.h"
#include "common/overloaded.h"

namespace sevrik::columnar {

// A multivalued document has values when its start lies below the next document's: starts 3 and 5
// mean two values, 3 and 3 none.
bool ColumnIndex::has_value(uint32_t doc) const {
  return std::visit(Overloaded{
                        [](const Empty&) { return false; },
                        [](const Full&) { return true; },
                        [doc](const OptionalIndex& o) { return o.contains(doc); },
                        [doc](const MultivaluedIndex& m) { return m.start(doc) < m.start(doc + 1); },
                    },
                    index_);
}

RowRange ColumnIndex::value_row_ids(uint32_t doc) const {
  return std::visit(Overloaded{
                        [](const Empty&) { return RowRange{}; },
                        [doc](const Full&) {
                          return RowRange{doc, doc + 1};
                        },
                        [doc](const OptionalIndex& o) {
                          // The rank of a document is its row. If only documents 2 and 5 hold
                          // values, document 5 gives 1..2 and document 3 gives 0..0.
                          const auto row = o.rank_if_exists(doc);
                          return row ? RowRange{*row, *row + 1} : RowRange{};
                        },
                        [doc](const MultivaluedIndex& m) { return m.range(doc); },
                    },
                    index_);
}

RowRange ColumnIndex::docid_range_to_rowids(RowRange docs) const {
  return std::visit(Overloaded{
                        [](const Empty&) { return RowRange{}; },
                        [docs](const Full&) { return docs; },
                        [docs](const OptionalIndex& o) {
                          // With values in documents 2 and 5 only, the window 3..6 becomes rows
                          // 1..2. Neither bound needs a value of its own.
                          return RowRange{o.rank(docs.start), o.rank(docs.end)};
                        },
                        [docs](const MultivaluedIndex& m) { return m.docid_range_to_rowids(docs); },
                    },
                    index_);
}

void ColumnIndex::select_batch_in_place(uint32_t docid_start, std::vector<uint32_t>& ranks) const {
  std::visit(Overloaded{
                 [&](const Empty&) { ranks.clear(); },
                 [](const Full&) {},
                 [&](const OptionalIndex& o) {
                   // Each row has its own document here, so the vector keeps its length. One
                   // cursor serves the whole batch, which relies on the increasing order of
                   // `ranks`.
                   auto cursor = o.select_cursor();
                   for (uint32_t& rank : ranks) rank = cursor.select(rank);
                 },
                 [&](const MultivaluedIndex& m) { m.select_batch_in_place(docid_start, ranks); },
             },
             index_);
}

IoResult<ColumnIndex> open_column_index(SharedBytes bytes, std::optional<uint32_t> num_docs) {
  // Must come before the kind byte is read from position 0.
  if (bytes.size() == 0) {
    return std::unexpected(IoError(IoErrorKind::UnexpectedEof, "Failed to deserialize column index. Empty buffer."));
  }
  const uint8_t kind = bytes[0];
  SharedBytes body = bytes.slice(1, bytes.size());
  switch (kind) {
    // `num_docs` is not compared here, since a full index stores no count; `check_counts` in
    // column.cpp holds the number of values to it.
    case static_cast<uint8_t>(ColumnIndexKind::Full):
      return ColumnIndex::full();
    case static_cast<uint8_t>(ColumnIndexKind::Optional): {
      auto optional = OptionalIndex::open(std::move(body), num_docs);
      if (!optional) return std::unexpected(optional.error());
      return ColumnIndex(std::move(*optional));
    }
    case static_cast<uint8_t>(ColumnIndexKind::Multivalued): {
      auto multivalued = MultivaluedIndex::open(std::move(body), num_docs);
      if (!multivalued) return std::unexpected(multivalued.error());
      return ColumnIndex(std::move(*multivalued));
    }
    default:
      return std::unexpected(invalid_data_error());
  }
}

}  // namespace sevrik::columnar
