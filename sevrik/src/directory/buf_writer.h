// BufWriter: the write handle of every directory file. It buffers up to 8,192 bytes in
// front of a boxed TerminatingWrite; the bytes reach the inner writer when the buffer
// fills, on `flush`, and before `terminate_ref`.
//
// `WritePtr` is what `Directory::open_write` returns.
//
// Results: every operation returns nothing (or a byte count) or the inner writer's I/O
// error. After an error the buffered bytes that were not accepted stay buffered.
//
// Thread safety: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/write.h"

namespace sevrik {

class BufWriter final : public TerminatingWrite {
 public:
  static constexpr size_t kCapacity = 8192;

  explicit BufWriter(std::unique_ptr<TerminatingWrite> inner, size_t capacity = kCapacity);
  BufWriter(BufWriter&&) noexcept = default;
  BufWriter& operator=(BufWriter&&) noexcept = default;
  // Buffered bytes that were never flushed are dropped, as they would be by a crash.
  ~BufWriter() override = default;

  IoResult<size_t> write(std::span<const uint8_t> buf) override;
  IoResult<void> write_all(std::span<const uint8_t> buf) override;
  using Write::write_all;
  // Writes the buffer out and flushes the inner writer.
  IoResult<void> flush() override;
  // Writes the buffer out, then terminates the inner writer.
  IoResult<void> terminate_ref() override;

  // Writes the buffer out and hands back the inner writer (leaving this one empty).
  IoResult<std::unique_ptr<TerminatingWrite>> into_inner();
  // The number of bytes held in the buffer.
  size_t buffered() const { return buf_.size(); }

 private:
  IoResult<void> flush_buf();

  std::unique_ptr<TerminatingWrite> inner_;
  std::vector<uint8_t> buf_;
  size_t capacity_;
};

using WritePtr = BufWriter;

}  // namespace sevrik
