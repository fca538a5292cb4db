// The sorted-string table format: constants and the table's own variable-length integer,
// shared by the writer (writer.h, delta.cpp, index.cpp) and the reader.
//
// A table maps byte-string keys, in strictly increasing order, to values (none for
// VoidSSTable, a byte range for RangeSSTable). All fixed-width integers are little-endian.
//
//   table   := block*  end_marker:u32 (0)  index  footer
//   block   := len:u32 (1 + data length)  flag:u8 (0 plain, 1 zstd)  data
//   content := values keys          (the data, decompressed when flag = 1)
//   values  := (RangeSSTable) count:vint  first_offset:vint  delta:vint{count - 1}
//   keys    := (header suffix)*     header = p | s << 4 when p, s < 16,
//                                   else 01 p:vint s:vint  (p: bytes shared with the
//                                   previous key of the block, s: suffix length)
//   index   := 00{8}                (fewer than 2 blocks)
//            | fst  metas_len:u64  group_meta{n}  packed_addresses  fst_len:u64
//   footer  := index_offset:u64  term_count:u64  version:u32 (3)
//
// Blocks close once their keys section passes 4,000 bytes; contents above 2,048 bytes (and
// up to 1 MiB) are offered to zstd (level 3) and kept compressed only when that is smaller. The index maps
// each block's (shortened) last key to its number through a transducer, and block numbers
// to byte ranges and first ordinals through linear-fit groups of 128 (index.cpp).
//
// Worked example, a VoidSSTable with the keys 61 and 61 62 (41 bytes):
//   05 00 00 00  00  10 61 11 62       block: length 5, plain, keys "a" (p0 s1), "b" (p1 s1)
//   00 00 00 00                        end marker
//   00 00 00 00 00 00 00 00            index: a single block
//   0D 00.. 02 00.. 03 00 00 00        index_offset 13, term_count 2, version 3
//
// vint: 7-bit groups, least significant first, bit 7 set on every byte except the last
// (0 = 00, 300 = AC 02). This is not the engine's VInt, which marks the last byte instead.
//
// Thread safety: constants and pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sevrik::sstable {

inline constexpr uint32_t kVersion = 3;
inline constexpr uint32_t kVersionV2 = 2;
inline constexpr size_t kFooterLen = 20;
inline constexpr size_t kBlockLenThreshold = 4000;      // keys bytes that close a block
inline constexpr size_t kCompressionThreshold = 2048;   // contents above this try zstd
inline constexpr int kZstdLevel = 3;
// The largest content of one block: its length and flag byte fit the u32 length field.
inline constexpr size_t kMaxBlockContent = UINT32_MAX - 1;
// The largest content the writer compresses; larger ones (blocks holding very long keys)
// are stored plain. A reader takes compressed blocks up to kMaxBlockContent.
inline constexpr size_t kMaxCompressedContent = 1 << 20;
inline constexpr size_t kBlocksPerGroup = 128;
inline constexpr size_t kGroupMetaLen = 36;
inline constexpr uint8_t kMaxResidualWidth = 56;
inline constexpr uint8_t kFlagPlain = 0;
inline constexpr uint8_t kFlagZstd = 1;
inline constexpr uint8_t kLongHeader = 0x01;

namespace vint {

inline constexpr size_t kMaxLen = 10;

// Writes `v` into `buf`; returns the bytes used, or kMaxLen when `buf` is too short.
inline size_t serialize(uint64_t v, std::span<uint8_t> buf) {
  size_t n = 0;
  while (true) {
    if (n >= buf.size()) return kMaxLen;
    const uint8_t b = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
    if (v == 0) {
      buf[n++] = b;
      return n;
    }
    buf[n++] = b | 0x80;
  }
}

inline void serialize_into_vec(uint64_t v, std::vector<uint8_t>& out) {
  uint8_t buf[kMaxLen];
  const size_t n = serialize(v, buf);
  out.insert(out.end(), buf, buf + n);
}

// Reads a vint at `pos`, advancing it, until a byte without bit 7 or the end of `data`.
// Bits beyond the 64th are dropped.
inline uint64_t deserialize(std::span<const uint8_t> data, size_t& pos) {
  uint64_t v = 0;
  unsigned shift = 0;
  while (pos < data.size()) {
    const uint8_t b = data[pos++];
    if (shift < 64) v |= uint64_t{b & 0x7Fu} << shift;
    shift += 7;
    if ((b & 0x80) == 0) break;
  }
  return v;
}

}  // namespace vint
}  // namespace sevrik::sstable
