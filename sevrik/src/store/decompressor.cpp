/*
 * Maps a stored compressor id to a decoder and turns encoded blocks back into raw bytes. For LZ4
 * the announced length is first weighed against the compressed size, then used to allocate the
 * output, and finally compared with the number of bytes LZ4 wrote.
 */
#include "store/decompressor.h"

#include <lz4.h>

#include <climits>
#include <memory>
#include <string>

#include "common/bytes.h"

namespace sevrik {
namespace {

// The most output bytes one byte of an LZ4 block can stand for.
constexpr uint64_t kMaxLz4Expansion = 255;

IoError not_completely_decompressed() {
  return IoError(IoErrorKind::InvalidData, "doc store block not completely decompressed, data corruption");
}

}  // namespace

IoResult<Decompressor> Decompressor::from_id(uint8_t id) {
  switch (id) {
    case 0: return Decompressor(Compressor::None);
    case 1: return Decompressor(Compressor::Lz4);
    default: return std::unexpected(IoError(IoErrorKind::InvalidData, "unknown compressor id " + std::to_string(id)));
  }
}

IoResult<SharedBytes> Decompressor::decompress(std::span<const uint8_t> encoded) const {
  if (compressor_ == Compressor::None) return SharedBytes::copy_from(encoded);
  if (encoded.size() < 4) {
    return std::unexpected(IoError(IoErrorKind::InvalidData, "LZ4 decompression failed: the block is shorter than its length prefix"));
  }
  const auto announced = static_cast<uint32_t>(get_le(encoded.data(), 4));
  const auto payload = encoded.subspan(4);
  // A payload of 100 bytes can yield at most 25500, so an announced length of 25501 is refused
  // here.
  if (announced > payload.size() * kMaxLz4Expansion) return std::unexpected(not_completely_decompressed());
  // LZ4 takes both sizes as int, and a larger value would turn negative in the casts below.
  if (payload.size() > static_cast<size_t>(INT_MAX) || announced > static_cast<uint32_t>(INT_MAX)) {
    return std::unexpected(IoError(IoErrorKind::InvalidData, "LZ4 decompression failed: the block is too large"));
  }
  // One allocation for the buffer and its owner, left unfilled: a block is kept only when
  // LZ4 wrote every one of its announced bytes.
  std::shared_ptr<uint8_t[]> out = std::make_shared_for_overwrite<uint8_t[]>(announced);
  // The announced length is also the output capacity, so a block that decodes to more comes back
  // as a negative result.
  const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(payload.data()), reinterpret_cast<char*>(out.get()),
                                    static_cast<int>(payload.size()), static_cast<int>(announced));
  if (n < 0) return std::unexpected(IoError(IoErrorKind::InvalidData, "LZ4 decompression failed: malformed input"));
  // Catches output shorter than announced, whose tail in the buffer was never written.
  if (static_cast<uint32_t>(n) != announced) return std::unexpected(not_completely_decompressed());
  // Taken before the move in the next statement empties the pointer.
  const uint8_t* data = out.get();
  return SharedBytes(std::move(out), data, announced);
}

}  // namespace sevrik
