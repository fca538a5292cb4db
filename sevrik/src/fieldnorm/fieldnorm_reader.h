// FieldNormReader and FieldNormReaders: read access to a segment's field norms (the
// `.fieldnorm` file, format in fieldnorm/fieldnorms_serializer.h).
//
// A FieldNormReader answers, for each document of a segment, the fieldnorm id of one
// field. It is either a view of the field's section (one byte per document; the document
// count is the section's length) or a constant: one id for every document, for a field
// that has no section.
//
// FieldNormReaders is the opened `.fieldnorm` file of a segment; every copy shares it, and
// the readers of the fields asked for so far (every scorer of a search asks for one).
//
// Thread safety: immutable views over shared bytes; may be used from any thread. The
// readers FieldNormReaders keeps are guarded by its mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "common/error.h"
#include "common/file_slice.h"
#include "common/panic.h"
#include "common/shared_bytes.h"
#include "directory/composite_file.h"
#include "fieldnorm/fieldnorm_table.h"
#include "schema/field_type.h"

namespace sevrik {

class FieldNormReader {
 public:
  // Reads the section's bytes. Fails with IoError when they cannot be read, and with
  // DataCorruption when the section is longer than a segment can have documents.
  static Result<FieldNormReader> open(const FileSlice& section);
  // `num_docs` documents that all have fieldnorm id `fieldnorm_id`.
  static FieldNormReader constant(uint32_t num_docs, uint8_t fieldnorm_id);

  // The fieldnorm id of `doc`, which must be below num_docs().
  uint8_t fieldnorm_id(uint32_t doc) const {
    if (doc >= num_docs_) doc_out_of_range(doc);
    return is_constant_ ? constant_id_ : bytes_[doc];
  }
  // The length the fieldnorm id of `doc` stands for.
  uint32_t fieldnorm(uint32_t doc) const { return id_to_fieldnorm(fieldnorm_id(doc)); }
  uint32_t num_docs() const { return num_docs_; }

 private:
  FieldNormReader(SharedBytes bytes, uint32_t num_docs, bool is_constant, uint8_t constant_id)
      : bytes_(std::move(bytes)), num_docs_(num_docs), is_constant_(is_constant), constant_id_(constant_id) {}
  [[noreturn]] void doc_out_of_range(uint32_t doc) const;

  SharedBytes bytes_;  // the section; empty for a constant reader
  uint32_t num_docs_ = 0;
  bool is_constant_ = false;
  uint8_t constant_id_ = 0;
};

class FieldNormReaders {
 public:
  // Opens the composite file. Fails with IoError when its table cannot be read.
  static Result<FieldNormReaders> open(const FileSlice& file);

  // The reader of `field`'s section, none when the file has no section for the field, or
  // the error of FieldNormReader::open.
  Result<std::optional<FieldNormReader>> get_field(Field field) const;

 private:
  explicit FieldNormReaders(std::shared_ptr<const CompositeFile> file)
      : file_(std::move(file)), opened_(std::make_shared<Opened>()) {}

  // The readers get_field opened, by field id; an unset entry was not opened yet (or the
  // file has no section for that field).
  struct Opened {
    std::shared_mutex mutex;
    std::vector<std::optional<FieldNormReader>> by_field;  // guarded by mutex
  };

  std::shared_ptr<const CompositeFile> file_;
  std::shared_ptr<Opened> opened_;
};

}  // namespace sevrik
