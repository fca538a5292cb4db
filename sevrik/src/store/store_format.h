// The constants of the `.store` file format, shared by the writer and the reader. The
// format itself is described at the top of store/store_writer.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sevrik::store_format {

// The footer closing the body: version u32, skip-index offset u64, compressor id u8 and
// 15 reserved zero bytes.
inline constexpr uint32_t kVersion = 1;
inline constexpr size_t kFooterLen = 28;
inline constexpr size_t kFooterReservedLen = 15;

// The flush test of the writer counts this many bytes per document of the current block
// on top of the block's bytes (its offset entry and a share of the block's overhead).
inline constexpr size_t kFlushBytesPerDoc = 8;

// A layer of the skip index closes a checkpoint block when it holds this many checkpoints.
inline constexpr size_t kCheckpointsPerBlock = 8;
// The initial room of a checkpoint block.
inline constexpr size_t kCheckpointBlockRoom = 16;

// The dedicated compressor thread: its queue of pending messages, and its name (Linux keeps
// only the first 15 bytes, "docstore-compre").
inline constexpr size_t kCompressorChannelCapacity = 3;
inline constexpr std::string_view kCompressorThreadName = "docstore-compressor-thread";

}  // namespace sevrik::store_format
