// FileSlice: a view of the byte range [start, end) of a shared FileHandle. Copying a slice
// shares the handle; slicing never copies bytes, so readers work directly on the memory
// map of the file.
//
// All offsets given to the operations below are relative to the slice. Range checks
// return an InvalidInput I/O error carrying one of these texts:
//   "assertion failed: start <= orig_range.end"  the new start lies beyond the old end
//   "assertion failed: end >= start"             the new end lies before the new start or overflows
//   "assertion failed: end <= orig_range.end"    the new end lies beyond the old end
//   "end of requested range exceeds the fileslice length (b > len)"   read_bytes_slice
//   "`to` exceeds the fileslice length"          read_bytes_slice_async
//
// Debug form: FileSlice(<handle debug>, <start>..<end>)
//
// Thread safety: immutable; may be shared and read from any number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "common/file_handle.h"
#include "common/shared_bytes.h"

namespace sevrik {

class FileSlice final : public FileHandle {
 public:
  // The empty slice (over empty bytes).
  FileSlice();
  // The whole handle.
  explicit FileSlice(std::shared_ptr<const FileHandle> handle);
  // The whole of `bytes`.
  explicit FileSlice(SharedBytes bytes);
  // Moves the vector into SharedBytes and views all of it.
  static FileSlice from_bytes(std::vector<uint8_t> bytes);
  static FileSlice empty() { return FileSlice(); }

  uint64_t start() const { return start_; }
  uint64_t end() const { return end_; }
  const std::shared_ptr<const FileHandle>& handle() const { return handle_; }

  // The whole slice's bytes.
  IoResult<SharedBytes> read_bytes() const;
  // Bytes a..b of the slice; fails when b > len() (or a > b).
  IoResult<SharedBytes> read_bytes_slice(uint64_t from, uint64_t to) const;
  std::future<IoResult<SharedBytes>> read_bytes_slice_async(uint64_t from, uint64_t to) const;

  // [0, n) and [n, len).
  IoResult<std::pair<FileSlice, FileSlice>> split(uint64_t left_len) const;
  // [0, len - n) and [len - n, len).
  IoResult<std::pair<FileSlice, FileSlice>> split_from_end(uint64_t right_len) const;
  // [n, len).
  IoResult<FileSlice> slice_from(uint64_t offset) const;
  // [len - n, len).
  IoResult<FileSlice> slice_from_end(uint64_t count) const;
  // [0, n).
  IoResult<FileSlice> slice_to(uint64_t offset) const;
  // [from, to): slice_from(from) then slice_to(to - from), with the same checks.
  IoResult<FileSlice> slice(uint64_t from, uint64_t to) const;

  // FileHandle
  uint64_t len() const override { return end_ > start_ ? end_ - start_ : 0; }
  std::string debug() const override;
  IoResult<SharedBytes> read_bytes(uint64_t from, uint64_t to) const override { return read_bytes_slice(from, to); }
  std::future<IoResult<SharedBytes>> read_bytes_async(uint64_t from, uint64_t to) const override {
    return read_bytes_slice_async(from, to);
  }

 private:
  FileSlice(std::shared_ptr<const FileHandle> handle, uint64_t start, uint64_t end)
      : handle_(std::move(handle)), start_(start), end_(end) {}
  // The sub-range [new_start, new_end) in handle coordinates, checked against this range.
  IoResult<FileSlice> sub(uint64_t new_start, uint64_t new_end, bool end_overflowed) const;

  std::shared_ptr<const FileHandle> handle_;
  uint64_t start_ = 0;
  uint64_t end_ = 0;
};

}  // namespace sevrik
