// SegmentSerializer: the open output files of one segment being written, shared by the
// segment writer (indexer/segment_writer.h) and the index merger.
//
// Files are created in this order, each through the segment's managed directory:
//   .store (or .store.temp)  the document store, through a StoreWriter
//   .fast                    the fast-field (columnar) file, a buffered writer
//   .fieldnorm               the field norms, through a FieldNormsSerializer
//   .term .idx .pos          the inverted index, through an InvertedIndexSerializer
//
// When the index is sorted by a field and the segment is not written by a merge, the
// documents are stored in arrival order into `.store.temp` (no compression, blocks of
// 16,000 bytes) so that the segment writer can re-sort them into `.store` at the end;
// otherwise they go to `.store` with the index's doc-store settings.
//
// `close` finishes, in this order: the field norms (when still held here), `.fast`, the
// inverted index, the store.
//
// Thread safety: belongs to the one thread that writes the segment.
#pragma once

#include <optional>

#include "common/error.h"
#include "directory/buf_writer.h"
#include "fieldnorm/fieldnorms_serializer.h"
#include "index/segment.h"
#include "postings/inverted_index_serializer.h"
#include "store/store_writer.h"

namespace sevrik {

// The block size of the temporary store of a sorted segment.
inline constexpr size_t kTempStoreBlockSize = 16'000;

class SegmentSerializer {
 public:
  // Opens every file of `segment`. Fails with the directory's OpenWriteError, or IoError
  // when the store's compressor thread cannot start.
  static Result<SegmentSerializer> for_segment(Segment segment, bool is_in_merge);

  SegmentSerializer(SegmentSerializer&&) noexcept = default;
  SegmentSerializer& operator=(SegmentSerializer&&) noexcept = default;

  const Segment& segment() const { return segment_; }
  StoreWriter& store_writer() { return store_writer_; }
  const StoreWriter& store_writer() const { return store_writer_; }
  // Puts `writer` in place of the current store writer and hands the old one back.
  StoreWriter replace_store_writer(StoreWriter writer);
  InvertedIndexSerializer& postings_serializer() { return postings_serializer_; }
  WritePtr& fast_field_write() { return fast_field_write_; }
  // The field norms serializer, taken out (none once taken).
  std::optional<FieldNormsSerializer> extract_fieldnorms_serializer();

  // Finishes every file (see the file comment); the first error, as IoError.
  Result<void> close() &&;

 private:
  SegmentSerializer(Segment segment, StoreWriter store_writer, WritePtr fast_field_write,
                    FieldNormsSerializer fieldnorms_serializer, InvertedIndexSerializer postings_serializer)
      : segment_(std::move(segment)),
        store_writer_(std::move(store_writer)),
        fast_field_write_(std::move(fast_field_write)),
        fieldnorms_serializer_(std::move(fieldnorms_serializer)),
        postings_serializer_(std::move(postings_serializer)) {}

  Segment segment_;
  StoreWriter store_writer_;
  WritePtr fast_field_write_;
  std::optional<FieldNormsSerializer> fieldnorms_serializer_;
  InvertedIndexSerializer postings_serializer_;
};

}  // namespace sevrik
