// Compressor: how the blocks of a document store are compressed, and the block encoder.
//
//   id 0  None  "none"  the raw block bytes
//   id 1  Lz4   "lz4"   u32 little-endian length of the raw block, then the raw block in the
//                       LZ4 block format
//
// The id is the compressor byte of the store footer (store/doc_store_footer.h); the texts
// are the `docstore_compression` setting of `meta.json` (index/compressor_json.h reads and
// writes them). The reading side is store/decompressor.h.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/io_error.h"

namespace sevrik {

enum class Compressor : uint8_t { None = 0, Lz4 = 1 };

constexpr uint8_t compressor_id(Compressor compressor) { return static_cast<uint8_t>(compressor); }

// Replaces the content of `out` by the encoded form of `raw` (the buffer's capacity is
// kept, so one buffer serves every block). Fails with InvalidData when LZ4 cannot take the
// block (larger than the LZ4 input limit) or reports a failure; `out` is then unspecified.
IoResult<void> compress_block(Compressor compressor, std::span<const uint8_t> raw, std::vector<uint8_t>& out);

}  // namespace sevrik
