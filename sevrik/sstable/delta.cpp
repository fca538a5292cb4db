/*
 * Writes and reads the blocks of a table. A block is a 4-byte length, a flag byte, then the values
 * followed by the key records, plain or zstd-compressed. BlockWriter collects key records through
 * write_suffix, and flush_block joins them to the caller's values and sends them through
 * CountingBufWriter, whose byte count yields the block's range. BlockReader::read_block undoes
 * this one block at a time. The macro has to stand before anything that includes zstd.h, which
 * hides the declaration otherwise.
 */
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_decompressBound
#include "sstable/delta.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/bytes.h"

namespace sevrik::sstable {
namespace {

IoError zstd_error(size_t code) { return IoError(IoErrorKind::Other, ZSTD_getErrorName(code)); }
IoError zstd_error_of(ZSTD_ErrorCode code) { return IoError(IoErrorKind::Other, ZSTD_getErrorString(code)); }

// The room reserved for a block whose frames give no size bound.
constexpr size_t kUnboundedBlockCapacity = 1 << 20;

// Decompresses the frames `data` into `out`, which may grow to `capacity` bytes. Up to
// kMaxCompressedContent the room is reserved at once; above it (a claim no block of this
// writer makes) it grows with the output zstd really produces, so damaged frames fail
// before they cost more than what they decoded.
IoResult<void> decompress_frames(ZSTD_DCtx* dctx, std::span<const uint8_t> data, size_t capacity,
                                 std::vector<uint8_t>& out) {
  // The capacity is only an upper bound, so the buffer is cut to the real size after decoding.
  // This one call also handles several frames in a row.
  if (capacity <= kMaxCompressedContent) {
    out.resize(capacity);
    const size_t n = ZSTD_decompressDCtx(dctx, out.data(), out.size(), data.data(), data.size());
    if (ZSTD_isError(n)) return std::unexpected(zstd_error(n));
    out.resize(n);
    return {};
  }
  // The context is reused between blocks, and an earlier failure may have left it in the middle of
  // a frame. The reset drops that state.
  ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  size_t produced = 0;
  out.resize(kMaxCompressedContent);
  for (;;) {
    // Rebuilt on each pass because a resize may move the buffer; `produced` carries the write
    // position over.
    ZSTD_outBuffer room{out.data(), out.size(), produced};
    const size_t consumed_before = in.pos;
    const size_t left = ZSTD_decompressStream(dctx, &room, &in);
    if (ZSTD_isError(left)) return std::unexpected(zstd_error(left));
    const bool progressed = room.pos > produced || in.pos > consumed_before;
    produced = room.pos;
    // A zero result marks the end of one frame only, so unread input means that another frame
    // follows.
    if (left == 0 && in.pos == in.size) break;  // the last frame is complete
    // Tested before the progress check, because a full buffer can stall zstd without the data
    // being damaged.
    if (room.pos == room.size && out.size() < capacity) {
      out.resize(std::min(capacity, out.size() * 2));
      continue;
    }
    // Without this the loop would spin forever. A full buffer here has already reached `capacity`,
    // so the frames hold more than allowed; otherwise the input ended inside a frame.
    if (!progressed) {
      return std::unexpected(zstd_error_of(room.pos == room.size ? ZSTD_error_dstSize_tooSmall : ZSTD_error_srcSize_wrong));
    }
  }
  out.resize(produced);
  return {};
}

}  // namespace

IoError corruption(const char* what) { return IoError(IoErrorKind::InvalidData, what); }

IoResult<void> CountingBufWriter::write_all(std::span<const uint8_t> b) {
  // Counted on acceptance, not on arrival at the destination, so written_bytes is the logical
  // offset even while bytes are still buffered.
  count_ += b.size();
  // With 8,000 bytes buffered, 192 more still fit; 193 would first push the buffer out.
  if (buf_.size() + b.size() <= kBufLen) {
    buf_.insert(buf_.end(), b.begin(), b.end());
    return {};
  }
  // Older bytes must leave first to keep the output in order.
  if (!buf_.empty()) {
    if (auto r = dest_.write_all(buf_); !r) return r;
    buf_.clear();
  }
  // Pieces of a full buffer's size or more go straight to the destination without a copy.
  if (b.size() >= kBufLen) return dest_.write_all(b);
  buf_.insert(buf_.end(), b.begin(), b.end());
  return {};
}

IoResult<void> CountingBufWriter::flush() {
  if (!buf_.empty()) {
    if (auto r = dest_.write_all(buf_); !r) return r;
    buf_.clear();
  }
  return dest_.flush();
}

size_t common_prefix_len(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

BlockWriter::BlockWriter(Write& dest) : out_(dest) { keys_.reserve(8000); }

BlockWriter::~BlockWriter() {
  if (cctx_) ZSTD_freeCCtx(static_cast<ZSTD_CCtx*>(cctx_));
}

void BlockWriter::write_suffix(size_t p, std::span<const uint8_t> suffix) {
  const size_t s = suffix.size();
  if (p < 16 && s < 16) {
    // The prefix length takes the low four bits and the suffix length the high four: p = 3 and s =
    // 5 give 3 + 80 = 83. DeltaReader splits the byte the same way.
    keys_.push_back(static_cast<uint8_t>(p | s << 4));
  } else {
    keys_.push_back(kLongHeader);
    vint::serialize_into_vec(p, keys_);
    vint::serialize_into_vec(s, keys_);
  }
  keys_.insert(keys_.end(), suffix.begin(), suffix.end());
}

IoResult<std::optional<Range>> BlockWriter::flush_block(std::vector<uint8_t>& values) {
  // Without keys nothing is written, and the values passed in are dropped.
  if (keys_.empty()) {
    values.clear();
    return std::optional<Range>();
  }
  const uint64_t start = out_.written_bytes();
  const size_t c = values.size() + keys_.size();
  // Checked before any output, so a refused block leaves the destination, the keys and the values
  // as they were.
  if (c > kMaxBlockContent) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput,
                                   "a block of " + std::to_string(c) + " bytes is too large for the table format"));
  }
  std::vector<uint8_t> head;
  if (c <= kCompressionThreshold) {
    // The stored length includes the flag byte: 100 content bytes are recorded as 101, and
    // read_block subtracts the 1 again.
    put_le(head, static_cast<uint32_t>(c + 1), 4);
    head.push_back(kFlagPlain);
    for (const auto* part : {&head, &values, &keys_}) {
      if (auto r = out_.write_all(*part); !r) return std::unexpected(r.error());
    }
  } else {
    // zstd needs one contiguous input. The plain fallback below writes the same joined buffer, so
    // values precede keys in every form.
    values.insert(values.end(), keys_.begin(), keys_.end());
    bool compressed = false;
    if (c <= kMaxCompressedContent) {
      if (!cctx_) {
        cctx_ = ZSTD_createCCtx();
        if (!cctx_) return std::unexpected(IoError(IoErrorKind::Other, "failed to create the zstd compression context"));
      }
      scratch_.resize(ZSTD_compressBound(c));
      const size_t n = ZSTD_compressCCtx(static_cast<ZSTD_CCtx*>(cctx_), scratch_.data(), scratch_.size(),
                                         values.data(), c, kZstdLevel);
      if (ZSTD_isError(n)) return std::unexpected(zstd_error(n));
      // Compressed output is kept only when strictly smaller. Otherwise `head` is still empty and
      // the plain branch fills it.
      if (n < c) {
        put_le(head, static_cast<uint32_t>(n + 1), 4);
        head.push_back(kFlagZstd);
        if (auto r = out_.write_all(head); !r) return std::unexpected(r.error());
        if (auto r = out_.write_all(std::span<const uint8_t>(scratch_.data(), n)); !r) return std::unexpected(r.error());
        compressed = true;
      }
    }
    if (!compressed) {
      put_le(head, static_cast<uint32_t>(c + 1), 4);
      head.push_back(kFlagPlain);
      if (auto r = out_.write_all(head); !r) return std::unexpected(r.error());
      if (auto r = out_.write_all(values); !r) return std::unexpected(r.error());
    }
  }
  values.clear();
  keys_.clear();
  // The range includes the length word and the flag: a plain block of 100 content bytes at offset
  // 0 gives 0 to 105.
  return std::optional<Range>(Range{start, out_.written_bytes()});
}

IoResult<bool> BlockReader::read_block() {
  offset_ = 0;
  content_.clear();
  const auto in = input_.as_span().subspan(consumed_);
  if (in.empty()) return false;
  if (in.size() < 4) return std::unexpected(IoError(IoErrorKind::UnexpectedEof, "failed to read block_len"));
  const auto len = static_cast<uint32_t>(get_le(in.data(), 4));
  // The position does not move here, so further calls keep reporting the end.
  if (len < 2) return false;
  const uint64_t data_len = len - 1;
  // Testing for fewer than 5 bytes first keeps the subtraction from wrapping around.
  if (in.size() < 5 || in.size() - 5 < data_len) {
    return std::unexpected(IoError(IoErrorKind::UnexpectedEof, "failed to read block content"));
  }
  const uint8_t flag = in[4];
  const auto data = in.subspan(5, data_len);
  if (flag == kFlagZstd) {
    // At most one zstd block (ZSTD_BLOCKSIZE_MAX bytes) per 4 bytes of frame: a block costs a
    // 3-byte header and, run-length encoded, one byte of content.
    const uint64_t expandable = uint64_t{data.size()} / 4 * ZSTD_BLOCKSIZE_MAX;
    const unsigned long long bound = ZSTD_decompressBound(data.data(), data.size());
    // Used when zstd gives no bound: 20 bytes of frames allow 5 * 131,072 = 655,360 bytes, while
    // larger inputs stop at 1 MiB.
    size_t capacity = static_cast<size_t>(std::min<uint64_t>(kUnboundedBlockCapacity, expandable));
    if (bound != ZSTD_CONTENTSIZE_ERROR) {
      if (bound > kMaxBlockContent) {
        return std::unexpected(corruption("SSTable corruption: compressed block claims more than the block limit"));
      }
      if (bound > expandable) {
        return std::unexpected(corruption("SSTable corruption: compressed block claims more than its frames hold"));
      }
      capacity = static_cast<size_t>(bound);
    }
    // One decompression context per thread, reused by every reader on it.
    struct DCtxDeleter {
      void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
    };
    static thread_local std::unique_ptr<ZSTD_DCtx, DCtxDeleter> dctx(ZSTD_createDCtx());
    if (!dctx) return std::unexpected(IoError(IoErrorKind::Other, "failed to create the zstd decompression context"));
    IoResult<void> decompressed;
    try {
      decompressed = decompress_frames(dctx.get(), data, capacity, content_);
    } catch (const std::bad_alloc&) {
      content_ = {};
      return std::unexpected(IoError(IoErrorKind::OutOfMemory, "no memory for a compressed block of " +
                                                                   std::to_string(capacity) + " bytes"));
    }
    if (!decompressed) {
      // Partly decoded bytes are discarded, so buffer() does not expose them after an error.
      content_.clear();
      return std::unexpected(decompressed.error());
    }
  } else {
    content_.assign(data.begin(), data.end());
  }
  // The 5 covers the length word and the flag. Moving on only after success means that a call
  // after an error meets the same block again.
  consumed_ += 5 + data_len;
  return true;
}

}  // namespace sevrik::sstable
