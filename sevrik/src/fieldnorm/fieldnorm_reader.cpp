/*
 * Opens field norms in two steps: the composite file once, then a field's section when get_field
 * is first asked for it. The resulting reader goes into a table shared by all copies of the
 * FieldNormReaders, and later requests copy it from there. Failed opens and absent sections are
 * not stored, so the next request looks them up again.
 */
#include "fieldnorm/fieldnorm_reader.h"

#include <limits>
#include <string>

namespace sevrik {

Result<FieldNormReader> FieldNormReader::open(const FileSlice& section) {
  auto bytes = section.read_bytes();
  if (!bytes) return fail(SevrikError(bytes.error()));
  // Checked before the cast below, which would wrap: 4,294,967,296 bytes would become 0 documents.
  if (bytes->size() > std::numeric_limits<uint32_t>::max()) {
    return fail(SevrikError::data_corruption("a field norm section of " + std::to_string(bytes->size()) +
                                             " bytes holds more documents than a segment can"));
  }
  const auto num_docs = static_cast<uint32_t>(bytes->size());
  return FieldNormReader(std::move(*bytes), num_docs, false, 0);
}

FieldNormReader FieldNormReader::constant(uint32_t num_docs, uint8_t fieldnorm_id) {
  return FieldNormReader(SharedBytes(), num_docs, true, fieldnorm_id);
}

void FieldNormReader::doc_out_of_range(uint32_t doc) const {
  panic("field norm of doc " + std::to_string(doc) + " requested from a reader of " + std::to_string(num_docs_) +
        " documents");
}

Result<FieldNormReaders> FieldNormReaders::open(const FileSlice& file) {
  auto composite = CompositeFile::open(file);
  if (!composite) return fail(SevrikError(composite.error()));
  return FieldNormReaders(std::make_shared<const CompositeFile>(std::move(*composite)));
}

Result<std::optional<FieldNormReader>> FieldNormReaders::get_field(Field field) const {
  const size_t id = field.field_id();
  {
    // This scope releases the shared lock before the exclusive one is taken below; a thread
    // holding both would deadlock. Two threads may therefore open the same section, and the later
    // store replaces the earlier.
    std::shared_lock lock(opened_->mutex);
    if (id < opened_->by_field.size() && opened_->by_field[id]) return opened_->by_field[id];
  }
  std::optional<FileSlice> section = file_->open_read_with_idx(field.field_id(), 0);
  if (!section) return std::optional<FieldNormReader>();
  auto reader = FieldNormReader::open(*section);
  if (!reader) return std::unexpected(reader.error());
  // Only fields the file holds are kept, so the table grows no longer than the file's own.
  std::unique_lock lock(opened_->mutex);
  // The size is tested again because another thread may have grown the table meanwhile. Storing id
  // 5 in an empty table leaves entries 0 to 4 unset.
  if (id >= opened_->by_field.size()) opened_->by_field.resize(id + 1);
  opened_->by_field[id] = *reader;
  return std::optional<FieldNormReader>(std::move(*reader));
}

}  // namespace sevrik
