// Segment: one segment of an index — its record paired with the index — and access to its
// files through the index's managed directory.
//
//   Segment segment = index.new_segment();                      // or index.segment(meta)
//   auto file = segment.open_write(SegmentFileKind::TermsFile);  // recorded as managed first
//   auto body = segment.open_read(SegmentFileKind::TermsFile);   // footer checked and removed
//
// Thread safety: a plain value; copies may be used from any thread.
#pragma once

#include <filesystem>

#include "index/index.h"

namespace sevrik {

class Segment {
 public:
  Segment(Index index, SegmentMeta meta) : index_(std::move(index)), meta_(std::move(meta)) {}

  const Index& index() const { return index_; }
  const SegmentMeta& meta() const { return meta_; }
  const SegmentId& segment_id() const { return meta_.id(); }
  const Schema& schema() const { return index_.schema(); }

  // The same index with `meta().with_max_doc(max_doc)`; that call's InternalError when the
  // record already has documents or deletes.
  Result<Segment> with_max_doc(uint32_t max_doc) const;

  std::filesystem::path relative_path(SegmentFileKind kind) const { return meta_.relative_path(kind); }
  // The file's body (footer checked and removed), or the managed directory's error.
  std::expected<FileSlice, OpenReadError> open_read(SegmentFileKind kind) const;
  // A new managed file of this segment (footer appended on termination).
  std::expected<WritePtr, OpenWriteError> open_write(SegmentFileKind kind) const;

 private:
  Index index_;
  SegmentMeta meta_;
};

}  // namespace sevrik
