/*
 * Picks a postings writer for each schema field by crossing the field's type with its record
 * option; the recorder type is fixed here, so later calls need no further choice.
 */
#include "postings/per_field_postings_writer.h"

namespace sevrik {
namespace {

template <template <typename> class W>
std::unique_ptr<PostingsWriter> with_recorder(IndexRecordOption record) {
  switch (record) {
    case IndexRecordOption::Basic:
      return std::make_unique<W<DocIdRecorder>>();
    case IndexRecordOption::Freq:
      return std::make_unique<W<TermFrequencyRecorder>>();
    case IndexRecordOption::Position:
      return std::make_unique<W<TfAndPositionRecorder>>();
  }
  // Reached only if record holds a value outside the three enumerators.
  return std::make_unique<W<DocIdRecorder>>();
}

}  // namespace

std::unique_ptr<PostingsWriter> posting_writer_from_field_entry(const FieldEntry& entry) {
  const FieldType& type = entry.field_type();
  const TextFieldIndexing* indexing = type.text_indexing();
  // A null indexing means the field is not indexed; it still gets a writer.
  const IndexRecordOption record = indexing != nullptr ? indexing->record : IndexRecordOption::Basic;
  switch (type.tag()) {
    case FieldType::Tag::Str:
      return with_recorder<SpecializedPostingsWriter>(record);
    case FieldType::Tag::JsonObject:
      return with_recorder<JsonPostingsWriter>(record);
    default:
      return std::make_unique<SpecializedPostingsWriter<DocIdRecorder>>();
  }
}

PerFieldPostingsWriter::PerFieldPostingsWriter(const Schema& schema) {
  writers_.list.reserve(schema.num_fields());
  // Lookups index this list by field ordinal, so no entry may be skipped.
  for (const FieldEntry& entry : schema.entries()) writers_.list.push_back(posting_writer_from_field_entry(entry));
}

}  // namespace sevrik
