// Decompressor: the reading side of Compressor (store/compressor.h), with the same ids.
//
// Encoded blocks come from files and are untrusted. An LZ4 block announces its raw length
// in its first four bytes; since one LZ4 input byte can produce at most 255 output bytes, a
// length beyond 255 times the compressed bytes cannot be genuine and is refused before any
// buffer is allocated for it.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <span>

#include "common/io_error.h"
#include "common/shared_bytes.h"
#include "store/compressor.h"

namespace sevrik {

class Decompressor {
 public:
  // The decompressor of a footer's compressor id. Fails with InvalidData
  // "unknown compressor id {}" for an id other than 0 and 1.
  static IoResult<Decompressor> from_id(uint8_t id);
  static Decompressor of(Compressor compressor) { return Decompressor(compressor); }

  uint8_t id() const { return compressor_id(compressor_); }
  Compressor compressor() const { return compressor_; }

  // The raw block of `encoded`. None copies it. Lz4 fails with InvalidData: on an input
  // shorter than 4 bytes or that LZ4 refuses ("LZ4 decompression failed: ..."), and with
  // "doc store block not completely decompressed, data corruption" when the output is not
  // exactly the announced length (including an announced length the input cannot reach).
  IoResult<SharedBytes> decompress(std::span<const uint8_t> encoded) const;

  bool operator==(const Decompressor&) const = default;

 private:
  explicit Decompressor(Compressor compressor) : compressor_(compressor) {}
  Compressor compressor_;
};

}  // namespace sevrik
