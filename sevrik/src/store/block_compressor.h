// BlockCompressor: compresses the document store's blocks, writes them to the store file
// and keeps its skip index, either in the caller's thread or on a dedicated thread
// ("docstore-compressor-thread") fed through a channel of at most 3 pending messages.
//
// The thread owns the output. It stops at its first error, dropping the output so that the
// file gets no skip index or footer; the error then surfaces at the next
// compress_block_and_write, stack_reader or close: a send to the ended thread collects its
// outcome and returns its error (or Other "Unidentified error." when it ended cleanly);
// after that, further calls get Other "Thread already joined.", and a thread that died of an
// exception gives Other "Compressing thread panicked.". The same-thread form also stops at
// its first error and repeats it to every later call.
//
// A compressor destroyed without `close` finishes the file in the dedicated-thread form
// (skip index and footer over the blocks it received) and waits for its thread; in the
// same-thread form the file is left without skip index or footer.
//
// Thread safety: one thread at a time (the caller's); the compressor thread is internal.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/counting_writer.h"
#include "common/io_error.h"
#include "common/write.h"
#include "store/compressor.h"
#include "store/skip_index_builder.h"
#include "store/store_reader.h"

namespace sevrik {

// The work itself: encode, write, record checkpoints, and finish the file.
class BlockCompressorImpl {
 public:
  BlockCompressorImpl(Compressor compressor, std::unique_ptr<TerminatingWrite> output);
  BlockCompressorImpl(const BlockCompressorImpl&) = delete;
  BlockCompressorImpl& operator=(const BlockCompressorImpl&) = delete;

  // Encodes and writes one raw block of `num_docs` (> 0) documents and records its
  // checkpoint. Fails with the encoder's or the output's I/O error.
  IoResult<void> compress_block_and_write(std::span<const uint8_t> raw, uint32_t num_docs);
  // Copies the whole block area of `reader` unchanged and records its checkpoints shifted
  // by the documents and bytes written so far. Fails with InvalidInput when the reader's
  // compressor differs, InvalidData when its skip index is corrupt or does not cover its
  // block area (nothing is written then), or the output's error.
  IoResult<void> stack(const StoreReader& reader);
  // Writes the skip index and the footer, flushes and terminates the output.
  IoResult<void> close();

 private:
  Compressor compressor_;
  uint32_t first_doc_in_block_ = 0;
  SkipIndexBuilder skip_index_;
  std::vector<uint8_t> encoded_;  // reused for every block
  std::unique_ptr<TerminatingWrite> output_;
  CountingWriter counting_;  // over *output_
};

class BlockCompressor {
 public:
  // Fails with the I/O error of starting the thread.
  static IoResult<std::unique_ptr<BlockCompressor>> create(Compressor compressor, std::unique_ptr<TerminatingWrite> output,
                                                           bool dedicated_thread);
  ~BlockCompressor();
  BlockCompressor(const BlockCompressor&) = delete;
  BlockCompressor& operator=(const BlockCompressor&) = delete;

  // The raw block (copied when it goes to the thread, which may wait while 3 are queued).
  IoResult<void> compress_block_and_write(std::span<const uint8_t> raw, uint32_t num_docs);
  IoResult<void> stack_reader(StoreReader reader);
  // Finishes the file and returns the outcome of all the work.
  IoResult<void> close();

  struct Thread;

 private:
  BlockCompressor() = default;
  IoResult<void> run_inline(const std::function<IoResult<void>(BlockCompressorImpl&)>& step);

  std::unique_ptr<BlockCompressorImpl> impl_;  // same-thread form
  std::optional<IoError> failed_;              // same-thread form: the first error
  std::unique_ptr<Thread> thread_;             // dedicated-thread form
};

}  // namespace sevrik
