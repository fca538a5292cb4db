// CountingWriter: wraps a writer and counts the bytes that pass through it. Counting
// writers nest; each counts what passes through it.
//
// Thread safety: one thread at a time, like the wrapped writer.
#pragma once

#include <cstdint>

#include "common/write.h"

namespace sevrik {

class CountingWriter final : public Write {
 public:
  // `inner` must outlive the counting writer.
  explicit CountingWriter(Write& inner) : inner_(inner) {}
  CountingWriter(const CountingWriter&) = delete;
  CountingWriter& operator=(const CountingWriter&) = delete;

  IoResult<size_t> write(std::span<const uint8_t> buf) override {
    auto n = inner_.write(buf);
    if (n) written_ += *n;
    return n;
  }
  IoResult<void> write_all(std::span<const uint8_t> buf) override {
    auto r = inner_.write_all(buf);
    if (r) written_ += buf.size();
    return r;
  }
  using Write::write_all;
  IoResult<void> flush() override { return inner_.flush(); }

  uint64_t written_bytes() const { return written_; }
  Write& inner() { return inner_; }

 private:
  Write& inner_;
  uint64_t written_ = 0;
};

}  // namespace sevrik
