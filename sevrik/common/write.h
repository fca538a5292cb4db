// Write: the engine's byte-writer interface; TerminatingWrite: a writer that must be ended
// explicitly; VecWriter: a writer into a heap buffer it owns; AppendWriter: a writer that
// appends to a byte vector the caller owns.
//
// Every engine file is written through a TerminatingWrite (the plain file writer of the
// directory, the footer-appending writer of the managed directory). Such a writer is ended
// with `terminate`, which calls `terminate_ref` and then releases it; a writer dropped
// without termination has not necessarily reached stable storage.
//
// Results: every operation returns nothing (or a byte count) on success and the I/O error
// of the underlying sink on failure. `write_all` fails with WriteZero "failed to write
// whole buffer" when the sink accepts no byte.
//
// Thread safety: a writer is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "common/io_error.h"

namespace sevrik {

class Write {
 public:
  virtual ~Write() = default;
  // Writes some prefix of `buf`; returns how many bytes were accepted.
  virtual IoResult<size_t> write(std::span<const uint8_t> buf) = 0;
  // Writes some prefix of the concatenation of `bufs`. Default: the first non-empty buffer.
  virtual IoResult<size_t> write_vectored(std::span<const std::span<const uint8_t>> bufs);
  virtual bool is_write_vectored() const { return false; }
  virtual IoResult<void> flush() = 0;
  // Writes every byte of `buf`. Default: `write` until done.
  virtual IoResult<void> write_all(std::span<const uint8_t> buf);
  // Writes every byte of every buffer, in order.
  IoResult<void> write_all_vectored(std::span<const std::span<const uint8_t>> bufs);
  IoResult<void> write_all(std::string_view text) {
    return write_all(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
};

class TerminatingWrite : public Write {
 public:
  // Ends the writer (flushes and, for files, syncs). Call through `terminate`.
  virtual IoResult<void> terminate_ref() = 0;
};

// Ends `writer` with terminate_ref and releases it.
IoResult<void> terminate(std::unique_ptr<TerminatingWrite> writer);

// A writer appending to an owned byte vector; it never fails.
class VecWriter final : public TerminatingWrite {
 public:
  VecWriter() = default;
  explicit VecWriter(std::vector<uint8_t> initial) : buf_(std::move(initial)) {}

  IoResult<size_t> write(std::span<const uint8_t> buf) override {
    buf_.insert(buf_.end(), buf.begin(), buf.end());
    return buf.size();
  }
  IoResult<void> write_all(std::span<const uint8_t> buf) override {
    buf_.insert(buf_.end(), buf.begin(), buf.end());
    return {};
  }
  using Write::write_all;
  IoResult<void> flush() override { return {}; }
  IoResult<void> terminate_ref() override { return {}; }

  const std::vector<uint8_t>& bytes() const { return buf_; }
  std::vector<uint8_t>& bytes() { return buf_; }
  std::vector<uint8_t> take() { return std::move(buf_); }
  size_t size() const { return buf_.size(); }

 private:
  std::vector<uint8_t> buf_;
};

// A writer appending to a byte vector owned by the caller (which must outlive it); it
// never fails.
class AppendWriter final : public Write {
 public:
  explicit AppendWriter(std::vector<uint8_t>& out) : out_(out) {}
  IoResult<size_t> write(std::span<const uint8_t> buf) override {
    out_.insert(out_.end(), buf.begin(), buf.end());
    return buf.size();
  }
  IoResult<void> flush() override { return {}; }

 private:
  std::vector<uint8_t>& out_;
};

}  // namespace sevrik
