/*
 * Implements a window [start_, end_) over a shared handle. Narrowing operations turn
 * slice-relative offsets into handle coordinates and end in sub(), which checks the new range and
 * builds a slice sharing the same handle. Reads shift their offsets by start_ and go to the
 * handle, so nesting slices adds no layers.
 */
#include "common/file_slice.h"

namespace sevrik {

namespace {
constexpr const char* kStartBeyondEnd = "assertion failed: start <= orig_range.end";
constexpr const char* kEndBeforeStart = "assertion failed: end >= start";
constexpr const char* kEndBeyondEnd = "assertion failed: end <= orig_range.end";

IoError range_error(const char* text) { return IoError(IoErrorKind::InvalidInput, text); }
}  // namespace

FileSlice::FileSlice() : FileSlice(SharedBytes()) {}

// `handle` is already moved from when end_ is computed, so the length comes from handle_, which is
// declared first and must not be null. The length is taken once and not refreshed.
FileSlice::FileSlice(std::shared_ptr<const FileHandle> handle)
    : handle_(std::move(handle)), start_(0), end_(handle_->len()) {}

FileSlice::FileSlice(SharedBytes bytes) : FileSlice(std::make_shared<const SharedBytes>(std::move(bytes))) {}

FileSlice FileSlice::from_bytes(std::vector<uint8_t> bytes) { return FileSlice(SharedBytes(std::move(bytes))); }

IoResult<SharedBytes> FileSlice::read_bytes() const { return handle_->read_bytes(start_, start_ + len()); }

IoResult<SharedBytes> FileSlice::read_bytes_slice(uint64_t from, uint64_t to) const {
  // Checked before the order of the bounds, so 9..8 on a 5-byte slice reports the length text.
  // Past this test, start_ + to cannot exceed end_.
  if (to > len()) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput, "end of requested range exceeds the fileslice length (" +
                                                                  std::to_string(to) + " > " +
                                                                  std::to_string(len()) + ")"));
  }
  if (from > to) return std::unexpected(range_error(kEndBeforeStart));
  return handle_->read_bytes(start_ + from, start_ + to);
}

std::future<IoResult<SharedBytes>> FileSlice::read_bytes_slice_async(uint64_t from, uint64_t to) const {
  if (to > len() || from > to) {
    // A bad range comes back as an already completed future, so callers handle errors in one
    // place.
    std::promise<IoResult<SharedBytes>> promise;
    promise.set_value(std::unexpected(IoError(IoErrorKind::InvalidInput, "`to` exceeds the fileslice length")));
    return promise.get_future();
  }
  return handle_->read_bytes_async(start_ + from, start_ + to);
}

// Does not compare new_start with start_; callers must pass a value at or above it. The order of
// the tests decides which text is reported.
IoResult<FileSlice> FileSlice::sub(uint64_t new_start, uint64_t new_end, bool end_overflowed) const {
  if (new_start > end_) return std::unexpected(range_error(kStartBeyondEnd));
  // A wrapped new_end can look like a valid small offset, hence the separate flag.
  if (end_overflowed || new_end < new_start) return std::unexpected(range_error(kEndBeforeStart));
  if (new_end > end_) return std::unexpected(range_error(kEndBeyondEnd));
  return FileSlice(handle_, new_start, new_end);
}

IoResult<std::pair<FileSlice, FileSlice>> FileSlice::split(uint64_t left_len) const {
  if (start_ > end_) return std::unexpected(range_error(kStartBeyondEnd));
  uint64_t mid = 0;
  const bool overflow = __builtin_add_overflow(start_, left_len, &mid);
  auto left = sub(start_, mid, overflow);
  if (!left) return std::unexpected(left.error());
  // The left half succeeded, so mid lies within start_..end_ and did not overflow. For [10, 30),
  // split(5) gives [10, 15) and [15, 30).
  auto right = sub(mid, end_, false);
  if (!right) return std::unexpected(right.error());
  return std::pair{std::move(*left), std::move(*right)};
}

IoResult<std::pair<FileSlice, FileSlice>> FileSlice::split_from_end(uint64_t right_len) const {
  // Keeps the subtraction below from wrapping.
  if (right_len > len()) return std::unexpected(range_error(kEndBeforeStart));
  return split(len() - right_len);
}

IoResult<FileSlice> FileSlice::slice_from(uint64_t offset) const {
  uint64_t new_start = 0;
  if (__builtin_add_overflow(start_, offset, &new_start)) return std::unexpected(range_error(kStartBeyondEnd));
  return sub(new_start, end_, false);
}

IoResult<FileSlice> FileSlice::slice_from_end(uint64_t count) const {
  if (count > len()) return std::unexpected(range_error(kEndBeforeStart));
  return sub(end_ - count, end_, false);
}

IoResult<FileSlice> FileSlice::slice_to(uint64_t offset) const {
  uint64_t new_end = 0;
  const bool overflow = __builtin_add_overflow(start_, offset, &new_end);
  return sub(start_, new_end, overflow);
}

IoResult<FileSlice> FileSlice::slice(uint64_t from, uint64_t to) const {
  auto tail = slice_from(from);
  if (!tail) return tail;
  // Must precede to - from, which would wrap. On [100, 200), slice(10, 30) takes the tail [110,
  // 200), then its first 20 bytes: [110, 130).
  if (to < from) return std::unexpected(range_error(kEndBeforeStart));
  return tail->slice_to(to - from);
}

std::string FileSlice::debug() const {
  return "FileSlice(" + handle_->debug() + ", " + std::to_string(start_) + ".." + std::to_string(end_) + ")";
}

}  // namespace sevrik
