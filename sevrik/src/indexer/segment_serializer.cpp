/*
 * Opens the output files of one segment, holds their writers while the segment is written, and
 * finishes them in close(). for_segment either opens all of them or returns the first error.
 * close() needs an rvalue, as it is the last use of the serializer.
 */
#include "indexer/segment_serializer.h"

#include <memory>

namespace sevrik {

Result<SegmentSerializer> SegmentSerializer::for_segment(Segment segment, bool is_in_merge) {
  const IndexSettings& settings = segment.index().settings();
  // With a sort field set, a new segment goes to the uncompressed temporary store, while a merge
  // writes the final store directly with the configured compression and block size.
  const bool temp_store = settings.sort_by_field.has_value() && !is_in_merge;
  auto store_write = segment.open_write(temp_store ? SegmentFileKind::TempStoreFile : SegmentFileKind::StoreFile);
  if (!store_write) return fail(store_write.error());
  auto store_writer =
      temp_store ? StoreWriter::create(std::make_unique<WritePtr>(std::move(*store_write)), Compressor::None,
                                       kTempStoreBlockSize, settings.docstore_compress_dedicated_thread)
                 : StoreWriter::create(std::make_unique<WritePtr>(std::move(*store_write)),
                                       settings.docstore_compression, settings.docstore_blocksize,
                                       settings.docstore_compress_dedicated_thread);
  if (!store_writer) return fail(store_writer.error());

  auto fast_write = segment.open_write(SegmentFileKind::FastFieldsFile);
  if (!fast_write) return fail(fast_write.error());
  auto fieldnorms_write = segment.open_write(SegmentFileKind::FieldNormsFile);
  if (!fieldnorms_write) return fail(fieldnorms_write.error());
  auto postings = InvertedIndexSerializer::open(segment);
  if (!postings) return fail(postings.error());
  return SegmentSerializer(std::move(segment), std::move(*store_writer), std::move(*fast_write),
                           FieldNormsSerializer(std::move(*fieldnorms_write)), std::move(*postings));
}

// Closes neither writer: the previous one passes to the caller still unfinished, and close() will
// act on the new one.
StoreWriter SegmentSerializer::replace_store_writer(StoreWriter writer) {
  StoreWriter old = std::move(store_writer_);
  store_writer_ = std::move(writer);
  return old;
}

std::optional<FieldNormsSerializer> SegmentSerializer::extract_fieldnorms_serializer() {
  std::optional<FieldNormsSerializer> out = std::move(fieldnorms_serializer_);
  // Moving from an optional leaves it engaged, so the reset is what makes close() skip the
  // extracted serializer.
  fieldnorms_serializer_.reset();
  return out;
}

Result<void> SegmentSerializer::close() && {
  if (fieldnorms_serializer_) {
    if (auto r = fieldnorms_serializer_->close(); !r) return fail(r.error());
    fieldnorms_serializer_.reset();
  }
  // The first failure returns at once, leaving the later steps undone.
  if (auto r = fast_field_write_.flush(); !r) return fail(r.error());
  if (auto r = fast_field_write_.terminate_ref(); !r) return fail(r.error());
  if (auto r = postings_serializer_.close(); !r) return fail(r.error());
  if (auto r = store_writer_.close(); !r) return fail(r.error());
  return {};
}

}  // namespace sevrik
