#include "fastfield/fast_fields_writer.h"

#include "columnar/columnar_serializer.h"

namespace sevrik {

Result<FastFieldsWriter> FastFieldsWriter::from_schema(const Schema& schema) {
  for (const auto& [field, entry] : schema.fields()) {
    if (entry->is_fast()) {
      return std::unexpected(SevrikError::schema_error("fast field " + entry->name() + " is not supported"));
    }
  }
  return FastFieldsWriter();
}

Result<void> FastFieldsWriter::add_document(const SevrikDocument&) {
  ++doc_count_;
  return {};
}

IoResult<void> FastFieldsWriter::serialize(Write& output) const {
  columnar::ColumnarSerializer serializer(output);
  return serializer.finalize(doc_count_);
}

}  // namespace sevrik
