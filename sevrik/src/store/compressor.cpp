/*
 * Encodes one raw block into a reusable buffer, either as a plain copy or as a length prefix
 * followed by LZ4 data. The LZ4 path first sizes the buffer for the worst case and then cuts it to
 * what was produced.
 */
#include "store/compressor.h"

#include <lz4.h>

#include <string>

#include "common/bytes.h"
namespace sevrik {

IoResult<void> compress_block(Compressor compressor, std::span<const uint8_t> raw, std::vector<uint8_t>& out) {
  out.clear();
  if (compressor == Compressor::None) {
    out.insert(out.end(), raw.begin(), raw.end());
    return {};
  }
  // Must precede the casts below: a size within this limit fits both LZ4's int arguments and the
  // four-byte prefix.
  if (raw.size() > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) {
    return std::unexpected(IoError(IoErrorKind::InvalidData, "doc store block of " + std::to_string(raw.size()) +
                                                                 " bytes exceeds the LZ4 input limit"));
  }
  const int src_len = static_cast<int>(raw.size());
  const int bound = LZ4_compressBound(src_len);
  out.resize(4 + static_cast<size_t>(bound));
  store_le(out.data(), raw.size(), 4);
  const int written = LZ4_compress_default(reinterpret_cast<const char*>(raw.data()),
                                           reinterpret_cast<char*>(out.data() + 4), src_len, bound);
  if (written <= 0 && src_len > 0) {
    return std::unexpected(IoError(IoErrorKind::InvalidData, "LZ4 compression of a doc store block failed"));
  }
  out.resize(4 + static_cast<size_t>(written));
  return {};
}

}  // namespace sevrik
