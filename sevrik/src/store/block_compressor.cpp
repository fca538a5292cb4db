/*
 * Writes the body of a document store: compressed blocks, then a skip index locating them, then a
 * footer. BlockCompressorImpl does the writing and keeps the running document and byte positions;
 * BlockCompressor either calls it inline or passes it to a dedicated thread fed by a channel.
 * Blocks and stacked stores are appended in call order, and close must come last because it writes
 * the index and footer.
 */
#include "store/block_compressor.h"

#include <exception>
#include <functional>
#include <limits>
#include <string>
#include <system_error>
#include <thread>

#include "common/concurrency/thread_name.h"
#include "common/concurrency/bounded_channel.h"
#include "store/doc_store_footer.h"
#include "store/store_format.h"

namespace sevrik {
namespace {

// A block message (raw bytes and their document count) or, with `stack` set, a stack
// message.
struct Message {
  std::vector<uint8_t> raw;
  uint32_t num_docs = 0;
  std::unique_ptr<StoreReader> stack;
};
using Channel = BoundedChannel<Message>;

IoError stack_corrupt(const std::string& what) {
  return IoError(IoErrorKind::InvalidData, "cannot stack a doc store whose skip index " + what);
}

}  // namespace

// The counting writer refers to the object output_ owns, so output_ has to be initialised first
// and stay in place while counting_ is in use.
BlockCompressorImpl::BlockCompressorImpl(Compressor compressor, std::unique_ptr<TerminatingWrite> output)
    : compressor_(compressor), output_(std::move(output)), counting_(*output_) {}

IoResult<void> BlockCompressorImpl::compress_block_and_write(std::span<const uint8_t> raw, uint32_t num_docs) {
  if (auto r = compress_block(compressor_, raw, encoded_); !r) return r;
  // Taken before the write so that the checkpoint spans exactly this block. With 10 documents in
  // 500 bytes so far, 3 documents compressed to 120 bytes are recorded as documents 10 to 13 and
  // bytes 500 to 620, ends exclusive.
  const uint64_t start = counting_.written_bytes();
  if (auto r = counting_.write_all(std::span<const uint8_t>(encoded_)); !r) return r;
  const Checkpoint checkpoint{first_doc_in_block_, first_doc_in_block_ + num_docs, start, counting_.written_bytes()};
  if (auto r = skip_index_.insert(checkpoint); !r) return r;
  first_doc_in_block_ = checkpoint.doc_end;
  return {};
}

IoResult<void> BlockCompressorImpl::stack(const StoreReader& reader) {
  // Blocks are copied below without being decompressed, and the footer names a single compressor
  // for the whole store, so both stores must use the same one.
  if (reader.decompressor().compressor() != compressor_) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput, "cannot stack a doc store compressed with id " +
                                                                  std::to_string(reader.decompressor().id()) +
                                                                  " onto one compressed with id " +
                                                                  std::to_string(compressor_id(compressor_))));
  }
  // Check the other store's checkpoints before anything is written: they must run
  // contiguously from the start of its block area to its end.
  std::vector<Checkpoint> checkpoints;
  LayerCursor cursor = reader.block_checkpoints();
  Checkpoint previous;
  while (auto c = cursor.next()) {
    // Each checkpoint is tested against the one before it, the first against a default Checkpoint.
    if (!c->follows(previous)) return std::unexpected(stack_corrupt("has a gap at " + c->debug()));
    checkpoints.push_back(*c);
    previous = *c;
  }
  // The cursor also stops on an error, so the end of the loop alone does not prove that the index
  // was read to its end.
  if (cursor.error()) return std::unexpected(stack_corrupt("is corrupt: " + cursor.error()->message()));
  if (previous.byte_end != reader.block_area_num_bytes()) {
    return std::unexpected(stack_corrupt("does not cover its block area"));
  }
  // Written as a subtraction so the test itself cannot wrap. With 10 documents already here, the
  // other store may hold at most 4294967285.
  if (previous.doc_end > std::numeric_limits<uint32_t>::max() - first_doc_in_block_) {
    return std::unexpected(stack_corrupt("holds more documents than a store can"));
  }
  // Both shifts are fixed before the copy, since writing the area advances the byte count.
  const uint32_t doc_shift = first_doc_in_block_;
  const uint64_t byte_shift = counting_.written_bytes();
  auto area = reader.block_data().read_bytes();
  if (!area) return std::unexpected(area.error());
  if (auto r = counting_.write_all(area->as_span()); !r) return r;
  // Moves each checkpoint to its place in this store. After 10 documents and 500 bytes, one for
  // documents 0 to 4 and bytes 0 to 120 becomes documents 10 to 14 and bytes 500 to 620.
  for (Checkpoint c : checkpoints) {
    c.doc_start += doc_shift;
    c.doc_end += doc_shift;
    c.byte_start += byte_shift;
    c.byte_end += byte_shift;
    if (auto r = skip_index_.insert(c); !r) return r;
    first_doc_in_block_ = c.doc_end;
  }
  return {};
}

IoResult<void> BlockCompressorImpl::close() {
  // Read before the index is written, so it marks both the end of the blocks and the start of the
  // index, which the footer records.
  const uint64_t skip_index_offset = counting_.written_bytes();
  if (auto r = skip_index_.serialize_into(counting_); !r) return r;
  std::vector<uint8_t> footer;
  DocStoreFooter{skip_index_offset, Decompressor::of(compressor_)}.serialize(footer);
  if (auto r = counting_.write_all(std::span<const uint8_t>(footer)); !r) return r;
  if (auto r = counting_.flush(); !r) return r;
  // Gives up the output, so nothing can be written through counting_ after this; hence the flush
  // just before.
  return terminate(std::move(output_));
}

// The dedicated thread and what it leaves behind.
struct BlockCompressor::Thread {
  struct Outcome {
    IoResult<void> result;
    bool panicked = false;
  };
  Channel::Sender sender;
  std::thread handle;
  // Shared with the thread, which fills it in before exiting. It is read only after the join,
  // which makes the thread's writes visible without a lock.
  std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();

  // Joins the thread and returns what it returned.
  IoResult<void> collect() {
    if (!handle.joinable()) return std::unexpected(IoError(IoErrorKind::Other, "Thread already joined."));
    handle.join();
    if (outcome->panicked) return std::unexpected(IoError(IoErrorKind::Other, "Compressing thread panicked."));
    return outcome->result;
  }
  // Sends a message; after a failed send, the thread's outcome.
  IoResult<void> send(Message message) {
    // A failed send means the thread no longer takes messages, so its own error is fetched and
    // returned in place of a generic one. An I/O error in one block can therefore surface on a
    // later call.
    if (sender.send(std::move(message))) return {};
    auto outcome = collect();
    if (!outcome) return outcome;
    return std::unexpected(IoError(IoErrorKind::Other, "Unidentified error."));
  }
};

namespace {

void compressor_thread_main(std::unique_ptr<BlockCompressorImpl> impl, Channel::Receiver receiver,
                            std::shared_ptr<BlockCompressor::Thread::Outcome> outcome) {
  set_current_thread_name(store_format::kCompressorThreadName);
  try {
    IoResult<void> result;
    for (;;) {
      std::optional<Message> message = receiver.recv();
      // The end of the channel is the signal to finish the store; there is no separate close
      // message.
      if (!message) {
        result = impl->close();
        break;
      }
      result = message->stack ? impl->stack(*message->stack) : impl->compress_block_and_write(message->raw, message->num_docs);
      if (!result) break;
    }
    // Let a waiting sender see the end at once; the output goes with the impl.
    receiver.close();
    impl.reset();
    outcome->result = std::move(result);
  } catch (...) {
    // An exception leaving a thread function would terminate the process, so it is turned into a
    // flag that collect reports as an error.
    outcome->panicked = true;
  }
}

}  // namespace

IoResult<std::unique_ptr<BlockCompressor>> BlockCompressor::create(Compressor compressor,
                                                                  std::unique_ptr<TerminatingWrite> output,
                                                                  bool dedicated_thread) {
  std::unique_ptr<BlockCompressor> self(new BlockCompressor());
  auto impl = std::make_unique<BlockCompressorImpl>(compressor, std::move(output));
  if (!dedicated_thread) {
    self->impl_ = std::move(impl);
    return self;
  }
  auto [sender, receiver] = Channel::create(store_format::kCompressorChannelCapacity);
  auto thread = std::make_unique<Thread>();
  thread->sender = std::move(sender);
  try {
    // The thread takes over the impl and the receiver, while this side keeps the sender, the
    // handle and a share of the outcome.
    thread->handle = std::thread(compressor_thread_main, std::move(impl), std::move(receiver), thread->outcome);
  } catch (const std::system_error& e) {
    return std::unexpected(IoError::from_errno(e.code().value()));
  }
  self->thread_ = std::move(thread);
  return self;
}

// Destroying a joinable std::thread terminates the process. The sender is closed before the join
// because the thread's loop ends only when the channel does or a step fails.
BlockCompressor::~BlockCompressor() {
  if (thread_ && thread_->handle.joinable()) {
    thread_->sender.close();
    thread_->handle.join();
  }
}

IoResult<void> BlockCompressor::run_inline(const std::function<IoResult<void>(BlockCompressorImpl&)>& step) {
  if (failed_) return std::unexpected(*failed_);
  if (!impl_) return std::unexpected(IoError(IoErrorKind::Other, "doc store writer already closed"));
  auto r = step(*impl_);
  if (!r) {
    // The first error is kept and returned by every later inline call. Dropping the impl ensures
    // nothing more is appended after a partial write.
    failed_ = r.error();
    impl_.reset();
  }
  return r;
}

IoResult<void> BlockCompressor::compress_block_and_write(std::span<const uint8_t> raw, uint32_t num_docs) {
  // The thread handles the block after this call has returned, so the bytes are copied into the
  // message; the inline path can use the caller's span directly.
  if (thread_) return thread_->send(Message{std::vector<uint8_t>(raw.begin(), raw.end()), num_docs, nullptr});
  return run_inline([&](BlockCompressorImpl& impl) { return impl.compress_block_and_write(raw, num_docs); });
}

IoResult<void> BlockCompressor::stack_reader(StoreReader reader) {
  if (thread_) return thread_->send(Message{{}, 0, std::make_unique<StoreReader>(std::move(reader))});
  return run_inline([&](BlockCompressorImpl& impl) { return impl.stack(reader); });
}

IoResult<void> BlockCompressor::close() {
  if (thread_) {
    thread_->sender.close();
    // Waits until the thread has finished and returns its result, including an error from an
    // earlier block that no send had reported. A second close finds nothing to join and returns an
    // error.
    return thread_->collect();
  }
  auto r = run_inline([](BlockCompressorImpl& impl) { return impl.close(); });
  // Dropped after success as well, so later inline calls report that the writer is closed.
  impl_.reset();
  return r;
}

}  // namespace sevrik
