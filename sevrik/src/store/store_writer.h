// StoreWriter: writes the stored documents of one segment into its `.store` file.
//
// Documents (their binary forms, schema/doc_codec.h) are appended to a block; when the
// block's bytes plus 8 per document exceed the block size, the block is sent to the
// BlockCompressor (store/block_compressor.h), in this thread or on the dedicated
// "docstore-compressor-thread". The document that crosses the limit stays in the block it
// fills, so a document larger than a block is a block of its own. `stack` appends a whole
// other store without recompressing it; `close` writes the skip index and the footer.
//
// The `.store` format (integers little-endian; VInt: common/vint.h; constants:
// store/store_format.h):
//
//   body        := block* skip_index footer          (the managed file footer follows)
//   raw block   := doc_bytes*  (doc_start:u32)*  num_docs:u32
//   block       := raw block encoded by the compressor: None = as is,
//                  Lz4 = raw_len:u32 LZ4-block(raw)      (store/compressor.h)
//   skip_index  := L:VInt  (layer_end:VInt){L}  layer{L}  topmost layer first, layer 0 last;
//                  layer_end values are cumulative offsets into the layers' bytes
//   layer       := checkpoint_block*                     (store/checkpoint.h)
//   footer      := version:u32=1  skip_index_offset:u64  compressor_id:u8  00{15}
//
// Layer 0 has one checkpoint per block (its documents, its bytes in the block area); a
// checkpoint of layer k+1 covers one checkpoint block of layer k (its documents, its bytes
// in layer k). Layers close blocks of 8 checkpoints.
//
// Example: one document 61 62 63, compressor None:
//   block       61 62 63 | 00 00 00 00 | 01 00 00 00                      (11 bytes)
//   skip index  81 | 85 | 81 80 80 81 8B   one layer of 5 bytes: a block of one
//                                          checkpoint, docs 0..1, bytes 0..11
//   footer      01 00 00 00 | 0B 00 00 00 00 00 00 00 | 00 | 00 x 15
// A store without documents is the skip index 80 and a footer with offset 0.
//
// Results: every operation returns success or an I/O error (from the compressor, the
// output, or, with the dedicated thread, the thread's outcome; see block_compressor.h).
// A writer dropped without `close` loses its current block.
//
// Thread safety: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/io_error.h"
#include "common/write.h"
#include "store/block_compressor.h"
#include "store/compressor.h"
#include "store/store_reader.h"

namespace sevrik {

class StoreWriter {
 public:
  // An empty writer on `output` with blocks of about `block_size` bytes. Fails with the
  // I/O error of starting the compressor thread.
  static IoResult<StoreWriter> create(std::unique_ptr<TerminatingWrite> output, Compressor compressor,
                                      size_t block_size, bool dedicated_thread);

  StoreWriter(StoreWriter&&) noexcept = default;
  StoreWriter& operator=(StoreWriter&&) noexcept = default;

  // Appends one document's binary form and sends the block when it is full. Fails with
  // InvalidInput when the block would outgrow its 32-bit offsets (nothing is added), or the
  // compressor's error (the document stays in the current block).
  IoResult<void> store_bytes(std::span<const uint8_t> doc_bytes);
  // Sends the current block when it is full.
  IoResult<void> check_flush_block();
  // Sends the current block, then appends every block of `reader`'s store unchanged. The
  // other store must use this writer's compressor.
  IoResult<void> stack(StoreReader reader);
  // Sends the current block and finishes the file. Call once.
  IoResult<void> close();

  // The bytes held for the current block: its buffer's capacity plus 4 per slot of its
  // document start list.
  size_t mem_usage() const { return block_.capacity() + 4 * doc_starts_.capacity(); }
  // The compression of the blocks this writer writes.
  Compressor compressor() const { return compressor_kind_; }

 private:
  StoreWriter(Compressor kind, size_t block_size, std::unique_ptr<BlockCompressor> compressor);
  bool block_is_full() const;
  IoResult<void> send_current_block();

  Compressor compressor_kind_;
  size_t block_size_;
  std::vector<uint32_t> doc_starts_;  // one per document of the current block
  std::vector<uint8_t> block_;        // cleared, not freed, after each send
  std::unique_ptr<BlockCompressor> compressor_;
};

}  // namespace sevrik
