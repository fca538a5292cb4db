// Segment: one segment of an index — its record paired with the index — and access to its
// files through the index's managed directory.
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
  const SegmentId& id() const { return meta_.id(); }
  const Schema& schema() const { return index_.schema(); }

  // The same segment with a new record holding `max_doc` documents (see
  // SegmentMeta::with_max_doc for its failure).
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
