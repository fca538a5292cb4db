// The document order of a segment of an index sorted by a field.
//
// When the index settings name a sort field (IndexSortByField: a field name and Asc or
// Desc), a segment writer finalising its segment asks its fast-field writer for the order
// of that field's values over the segment's documents and renumbers the documents by it
// (see indexer/doc_id_mapping.h).
//
// Thread safety: runs on the thread that owns the segment writer.
#pragma once

#include <concepts>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "index/index_meta.h"
#include "indexer/doc_id_mapping.h"
#include "schema/schema.h"

namespace sevrik {

// What the order needs of a segment's fast-field writer: the new-to-old list of document
// ids in the value order of a column (`num_docs` documents, descending or ascending), or
// an empty list when there is no column of that name.
template <typename FastFields>
concept ColumnSortOrder = requires(FastFields& fast_fields, std::string_view column, uint32_t num_docs,
                                   bool descending) {
  { fast_fields.sort_order(column, num_docs, descending) } -> std::convertible_to<std::vector<uint32_t>>;
};

// Checks that the sort field is a field of `schema`; fails with InvalidArgument
// "field to sort index by not found: \"<name>\"" when it is not.
Result<Field> sort_field_of(const IndexSortByField& sort_by_field, const Schema& schema);

// Turns a column's new-to-old order into the mapping. An empty order (the fast-field writer
// has no column of that name) keeps every document in arrival order: the identity over
// `max_doc` documents.
DocIdMapping doc_id_mapping_from_sort_order(std::vector<uint32_t> new_to_old, uint32_t max_doc);

// The mapping of a segment of `max_doc` documents sorted by `sort_by_field`. Fails with the
// InvalidArgument of sort_field_of, before the fast-field writer is asked anything.
template <ColumnSortOrder FastFields>
Result<DocIdMapping> get_doc_id_mapping_from_field(const IndexSortByField& sort_by_field, const Schema& schema,
                                                   FastFields& fast_fields, uint32_t max_doc) {
  if (auto field = sort_field_of(sort_by_field, schema); !field) return std::unexpected(field.error());
  std::vector<uint32_t> new_to_old =
      fast_fields.sort_order(sort_by_field.field, max_doc, sort_by_field.order == Order::Desc);
  return doc_id_mapping_from_sort_order(std::move(new_to_old), max_doc);
}

}  // namespace sevrik
