/*
 * Collects small writes in one buffer and hands them to the inner writer in order. Both write
 * paths call flush_buf when new bytes would not fit. Flushing, terminating and unwrapping call it
 * first too, so nothing overtakes buffered bytes.
 */
#include "directory/buf_writer.h"

#include <cstring>

namespace sevrik {

BufWriter::BufWriter(std::unique_ptr<TerminatingWrite> inner, size_t capacity)
    : inner_(std::move(inner)), capacity_(capacity) {
  buf_.reserve(capacity_);
}

IoResult<void> BufWriter::flush_buf() {
  size_t written = 0;
  IoResult<void> result;
  while (written < buf_.size()) {
    auto n = inner_->write(std::span<const uint8_t>(buf_).subspan(written));
    if (!n) {
      if (n.error().kind() == IoErrorKind::Interrupted) continue;
      result = std::unexpected(n.error());
      break;
    }
    // Without this exit, a writer that accepts nothing would keep the loop running forever.
    if (*n == 0) {
      result = std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write the buffered data"));
      break;
    }
    written += *n;
  }
  // Runs after errors too: if 3 of 10 bytes were accepted, the other 7 move to the front for the
  // next attempt.
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(written));
  return result;
}

IoResult<size_t> BufWriter::write(std::span<const uint8_t> buf) {
  // With capacity 8192 and 8000 bytes held, 192 more fit exactly; 193 force a flush.
  if (buf_.size() + buf.size() > capacity_) {
    if (auto r = flush_buf(); !r) return std::unexpected(r.error());
  }
  // A large write bypasses the buffer.
  if (buf.size() >= capacity_) return inner_->write(buf);
  buf_.insert(buf_.end(), buf.begin(), buf.end());
  return buf.size();
}

IoResult<void> BufWriter::write_all(std::span<const uint8_t> buf) {
  if (buf_.size() + buf.size() > capacity_) {
    if (auto r = flush_buf(); !r) return r;
  }
  if (buf.size() >= capacity_) return inner_->write_all(buf);
  buf_.insert(buf_.end(), buf.begin(), buf.end());
  return {};
}

IoResult<void> BufWriter::flush() {
  if (auto r = flush_buf(); !r) return r;
  return inner_->flush();
}

IoResult<void> BufWriter::terminate_ref() {
  if (auto r = flush_buf(); !r) return r;
  return inner_->terminate_ref();
}

IoResult<std::unique_ptr<TerminatingWrite>> BufWriter::into_inner() {
  // On failure the inner writer stays owned here, so the call can be repeated.
  if (auto r = flush_buf(); !r) return std::unexpected(r.error());
  return std::move(inner_);
}

}  // namespace sevrik
