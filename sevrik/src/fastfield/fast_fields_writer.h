// FastFieldsWriter: the fast-field side of a segment writer. It gives every added document
// a row and, when the segment is finalized, writes the segment's `.fast` columnar file
// (layout in columnar/columnar_serializer.h) with the document count as its row count.
//
// This build records no fast value: a schema that declares a fast field is refused when
// the writer is created, so every `.fast` file holds zero columns.
//
// Thread safety: belongs to the segment writer's indexing thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/write.h"
#include "schema/document.h"
#include "schema/schema.h"

namespace sevrik {

class FastFieldsWriter {
 public:
  // A writer for `schema`; SchemaError when a field of it is fast.
  static Result<FastFieldsWriter> from_schema(const Schema& schema);

  // Takes the next row for `doc` (its values are not recorded: no field is fast).
  Result<void> add_document(const SevrikDocument& doc);
  uint32_t doc_count() const { return doc_count_; }
  // Bytes held for recorded values.
  uint64_t mem_usage() const { return 0; }
  // The new-to-old document order of `column`'s values over `num_docs` documents; empty,
  // as for every column name a segment has no column of.
  std::vector<uint32_t> sort_order(std::string_view /*column*/, uint32_t /*num_docs*/, bool /*descending*/) const {
    return {};
  }
  // Writes the `.fast` file; the output's I/O error on failure.
  IoResult<void> serialize(Write& output) const;

 private:
  FastFieldsWriter() = default;
  uint32_t doc_count_ = 0;
};

}  // namespace sevrik
