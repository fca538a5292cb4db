// InvertedIndexSerializer: writes a segment's inverted index — the terms (`.term`), postings
// (`.idx`) and positions (`.pos`) files — one field at a time.
//
// Each file is a composite file (directory/composite_file.h) with one section (field, 0) per
// field that has at least one term, in increasing field id order. The sections are
// described by FieldSerializer (postings/field_serializer.h).
//
//   auto s = InvertedIndexSerializer::open(segment);
//   for each field with terms, by increasing id:
//     auto f = s->new_field(field, total_num_tokens, fieldnorm_reader);  ... f->close();
//   s->close();
//
// A field serializer must be closed before the next `new_field`; a second `new_field` for
// the same field stops the process.
//
// Thread safety: belongs to the one thread that finalises or merges the segment.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "common/error.h"
#include "common/io_error.h"
#include "directory/buf_writer.h"
#include "directory/composite_file.h"
#include "fieldnorm/fieldnorm_reader.h"
#include "index/segment.h"
#include "postings/field_serializer.h"
#include "schema/schema.h"

namespace sevrik {

class InvertedIndexSerializer {
 public:
  // Opens the segment's terms, postings and positions files for writing, in this order.
  // Fails with the directory's OpenWriteError.
  static Result<InvertedIndexSerializer> open(const Segment& segment);
  // Over files already opened.
  InvertedIndexSerializer(WritePtr terms, WritePtr postings, WritePtr positions, Schema schema);

  // Starts `field`'s sections. Its record option is the text or JSON-object indexing one
  // ("basic" for other types). `fieldnorm_reader` holds the new segment's field norms of
  // the field, if it keeps them. Returns the sections' I/O errors.
  IoResult<std::unique_ptr<FieldSerializer>> new_field(Field field, uint64_t total_num_tokens,
                                                       std::optional<FieldNormReader> fieldnorm_reader);

  // Closes the terms, postings and positions files, in this order; returns the first error.
  IoResult<void> close();

 private:
  CompositeWrite terms_;
  CompositeWrite postings_;
  CompositeWrite positions_;
  Schema schema_;
};

}  // namespace sevrik
