// FieldNormsSerializer: the writer of a segment's `.fieldnorm` file.
//
// Format: a composite file (directory/composite_file.h) with one section per field that
// keeps field norms, at section index 0, in increasing field id order. A section holds the
// field's fieldnorm ids (fieldnorm/fieldnorm_table.h), one byte per document, doc 0 first,
// for every document of the segment:
//
//   file     := section(field, 0)* composite_table footer
//   section  := fieldnorm_id:u8 ^ max_doc
//
// Example: fields 0 and 2 keep norms; three documents whose field 0 has 1, 41 and 0
// tokens and whose field 2 has 3, 3 and 100 tokens:
//   01 28 00 | 03 03 39 | composite table (fields 0 and 2, index 0) | footer
//
// Thread safety: one thread at a time.
#pragma once

#include <cstdint>
#include <span>

#include "common/io_error.h"
#include "directory/buf_writer.h"
#include "directory/composite_file.h"
#include "schema/field_type.h"

namespace sevrik {

class FieldNormsSerializer {
 public:
  // Writes into `write`, the segment's `.fieldnorm` file.
  explicit FieldNormsSerializer(WritePtr write) : composite_(std::move(write)) {}

  // Writes `fieldnorm_ids` as the section of `field` and flushes it. A field may have one
  // section only: a second one stops the process. Returns the write or flush error.
  IoResult<void> serialize_field(Field field, std::span<const uint8_t> fieldnorm_ids);

  // Writes the section table and terminates the file. Returns the I/O error of any step.
  IoResult<void> close();

 private:
  CompositeWrite composite_;
};

}  // namespace sevrik
