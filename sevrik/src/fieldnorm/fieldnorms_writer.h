// FieldNormsWriter: collects, while a segment's documents are indexed, the fieldnorm id
// of every field that keeps field norms, one byte per document, and writes them as the
// segment's `.fieldnorm` file (format in fieldnorm/fieldnorms_serializer.h).
//
// A document that has no value of such a field gets id 0 (length 0): `record` fills the
// gaps before a document it records, `fill_up_to_max_doc` those after the last one.
//
// Thread safety: belongs to one segment writer (one indexing thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/io_error.h"
#include "fieldnorm/fieldnorms_serializer.h"
#include "indexer/doc_id_mapping.h"
#include "schema/schema.h"

namespace sevrik {

class FieldNormsWriter {
 public:
  // One slot per field of `schema`; the fields that keep field norms get an empty buffer
  // with room for 1,000 documents.
  static FieldNormsWriter for_schema(const Schema& schema);

  // Stores the id of `length` (the field's token count, or its number of values) for
  // `doc`. Fields without field norms, or outside the schema, are ignored. Documents must
  // be recorded in increasing order, once per field: recording `doc` when the buffer
  // already reaches past it stops the process ("Cannot register a given fieldnorm twice").
  void record(uint32_t doc, Field field, uint32_t length);

  // Pads every buffer with id 0 to `max_doc` entries.
  void fill_up_to_max_doc(uint32_t max_doc);

  // The bytes held: the sum of the buffers' capacities.
  size_t mem_usage() const;

  // Writes every buffer, in field id order, then closes the file. With a mapping, byte j
  // of a section is the id of the document with new id j. Returns the first I/O error.
  IoResult<void> serialize(FieldNormsSerializer serializer, const DocIdMapping* doc_id_mapping) const;

 private:
  explicit FieldNormsWriter(std::vector<std::optional<std::vector<uint8_t>>> buffers)
      : buffers_(std::move(buffers)) {}

  // Entry f is field f's buffer, absent for fields without field norms.
  std::vector<std::optional<std::vector<uint8_t>>> buffers_;
};

}  // namespace sevrik
