/*
 * Turns field lengths into one-byte ids as documents arrive, in buffers where a byte's position is
 * its document id. The calls run for_schema, record with rising documents, fill_up_to_max_doc,
 * then serialize. Without the fill, a field absent from the last documents would get a section
 * shorter than the segment.
 */
#include "fieldnorm/fieldnorms_writer.h"

#include "common/panic.h"
#include "fieldnorm/fieldnorm_table.h"

namespace sevrik {

namespace {
constexpr size_t kInitialDocCapacity = 1000;
}  // namespace

FieldNormsWriter FieldNormsWriter::for_schema(const Schema& schema) {
  std::vector<std::optional<std::vector<uint8_t>>> buffers(schema.num_fields());
  for (size_t field = 0; field < buffers.size(); ++field) {
    if (!schema.entries()[field].has_fieldnorms()) continue;
    buffers[field].emplace();
    buffers[field]->reserve(kInitialDocCapacity);
  }
  return FieldNormsWriter(std::move(buffers));
}

void FieldNormsWriter::record(uint32_t doc, Field field, uint32_t length) {
  if (field.field_id() >= buffers_.size() || !buffers_[field.field_id()]) return;
  std::vector<uint8_t>& buffer = *buffers_[field.field_id()];
  if (buffer.size() > doc) panic("Cannot register a given fieldnorm twice");
  // The check above ensures this only grows the buffer. With 2 entries, recording doc 4 with
  // length 100 adds zeros for docs 2 and 3, then id 57.
  buffer.resize(doc, 0);
  buffer.push_back(fieldnorm_to_id(length));
}

void FieldNormsWriter::fill_up_to_max_doc(uint32_t max_doc) {
  for (auto& buffer : buffers_) {
    // The size test keeps resize from cutting off ids already recorded beyond max_doc.
    if (buffer && buffer->size() < max_doc) buffer->resize(max_doc, 0);
  }
}

size_t FieldNormsWriter::mem_usage() const {
  size_t total = 0;
  for (const auto& buffer : buffers_) {
    if (buffer) total += buffer->capacity();
  }
  return total;
}

IoResult<void> FieldNormsWriter::serialize(FieldNormsSerializer serializer, const DocIdMapping* doc_id_mapping) const {
  for (size_t field = 0; field < buffers_.size(); ++field) {
    if (!buffers_[field]) continue;
    const std::span<const uint8_t> by_old_id(*buffers_[field]);
    IoResult<void> written;
    if (doc_id_mapping == nullptr) {
      written = serializer.serialize_field(Field(static_cast<uint32_t>(field)), by_old_id);
    } else {
      const std::vector<uint8_t> by_new_id = doc_id_mapping->to_new_order(by_old_id);
      written = serializer.serialize_field(Field(static_cast<uint32_t>(field)), by_new_id);
    }
    // An early return skips close, so the section table is not written.
    if (!written) return written;
  }
  return serializer.close();
}

}  // namespace sevrik
