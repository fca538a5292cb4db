/*
 * Routes each field to its own section in three composite files and hands those sections to a
 * FieldSerializer, which does the writing. The files stay open across fields until close ends
 * them.
 */
#include "postings/inverted_index_serializer.h"

#include "common/panic.h"

namespace sevrik {

InvertedIndexSerializer::InvertedIndexSerializer(WritePtr terms, WritePtr postings, WritePtr positions, Schema schema)
    : terms_(std::move(terms)),
      postings_(std::move(postings)),
      positions_(std::move(positions)),
      schema_(std::move(schema)) {}

Result<InvertedIndexSerializer> InvertedIndexSerializer::open(const Segment& segment) {
  auto terms = segment.open_write(SegmentFileKind::TermsFile);
  // A failure returns at once, so the files after it are not opened.
  if (!terms) return fail(terms.error());
  auto postings = segment.open_write(SegmentFileKind::PostingsFile);
  if (!postings) return fail(postings.error());
  auto positions = segment.open_write(SegmentFileKind::PositionsFile);
  if (!positions) return fail(positions.error());
  return InvertedIndexSerializer(std::move(*terms), std::move(*postings), std::move(*positions), segment.schema());
}

IoResult<std::unique_ptr<FieldSerializer>> InvertedIndexSerializer::new_field(
    Field field, uint64_t total_num_tokens, std::optional<FieldNormReader> fieldnorm_reader) {
  const TextFieldIndexing* indexing = schema_.get_field_entry(field).field_type().text_indexing();
  // A field without text indexing gets Basic, hence no positions, though its positions section is
  // still requested below.
  const IndexRecordOption mode = indexing ? indexing->record : IndexRecordOption::Basic;
  CountingWriter* sections[3];
  // This order must match the arguments of FieldSerializer::create: terms, postings, positions.
  CompositeWrite* files[3] = {&terms_, &postings_, &positions_};
  for (int i = 0; i < 3; ++i) {
    auto w = files[i]->section_writer(field.field_id());
    if (!w) {
      if (w.error().kind() == IoErrorKind::InvalidInput) panic("a field's inverted index was serialized twice");
      return std::unexpected(w.error());
    }
    sections[i] = *w;
  }
  return FieldSerializer::create(*sections[0], *sections[1], *sections[2], mode, total_num_tokens,
                                 std::move(fieldnorm_reader));
}

IoResult<void> InvertedIndexSerializer::close() {
  IoResult<void> first;
  for (CompositeWrite* file : {&terms_, &postings_, &positions_}) {
    // Every file is closed even after one fails. If postings and positions both fail, the postings
    // error is returned.
    auto r = file->close();
    if (!r && first) first = r;
  }
  return first;
}

}  // namespace sevrik
