// The transducer's byte format: constants and small codecs shared by the builder
// (builder.cpp) and the reader (node.h, fst.cpp).
//
// A transducer maps byte-string keys to u64 outputs. All integers are little-endian.
//
//   transducer := version:u64 (2)  type:u64 (0)  node*  key_count:u64  root_address:u64
//
// Nodes are written children first, each once it is frozen; the root comes last. A node's
// address is the offset of its LAST byte (its state byte), counted from the first byte of
// the header, and a reader walks from there toward lower offsets. Address 0 stands for the
// final node with no transitions and output 0, which is never written.
//
// State byte, bits 7-6:
//   11  one-transition node whose target is the node written just before it, output 0:
//         [input]? state                       (state = 0xC0 | common index)
//   10  one-transition node, any target and output:
//         [output:osize]? delta:tsize sizes [input]? state   (state = 0x80 | common index)
//   0F  any other node (F = final flag, bit 6):
//         [final_output:osize]? output:osize * n (last transition first)
//         delta:tsize * n (last first)  input * n (last first)  [index:256 if n > 32]
//         sizes  [count: n, 256 as 1]?  state   (state = F<<6 | n when 1 <= n <= 63)
// sizes = tsize << 4 | osize. A delta is (node's first byte offset - target address), or 0
// for the empty final node. The input byte is stored only when it has no common index
// (the 63 most frequent bytes of kCommonInputs have one, from 1 to 63).
//
// Worked example, the map {a: 3, b: 5} (40 bytes):
//   02 00.. 00 00.. | 05 03 00 00 62 61 11 02 | 02 00.. 17 00..
//   header (16)       root at 16..23: outputs b,a; deltas 0,0; inputs b,a; sizes 0x11;
//                     state 2 (two transitions)     key count 2, root address 23
//
// Thread safety: constants and pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace sevrik::fst {

inline constexpr uint64_t kVersion = 2;
inline constexpr uint64_t kFstTypeMap = 0;
inline constexpr uint64_t kHeaderLen = 16;
inline constexpr uint64_t kFooterLen = 16;
inline constexpr uint64_t kMinLen = kHeaderLen + kFooterLen;

inline constexpr uint64_t kAddressEmptyFinal = 0;
inline constexpr uint64_t kAddressNone = 1;

// Nodes with more transitions than this carry the 256-byte input index (version 2).
inline constexpr uint32_t kTransIndexThreshold = 32;

inline constexpr uint8_t kStateOneTransNext = 0b11;
inline constexpr uint8_t kStateOneTrans = 0b10;
inline constexpr uint8_t kFinalBit = 0x40;

// Registry dimensions; they decide which nodes are shared and so the exact bytes.
inline constexpr size_t kRegistryTableSize = 10000;
inline constexpr size_t kRegistryMruSize = 2;

// Bytes ranked by frequency; the first 63 get the common indexes 1..63.
inline constexpr std::string_view kCommonInputs =
    "te/oasripcnw.hlm-du012g=:bf3y5&_4v9678k%?xCDASFIBEjPTzRNM+LOqHGWUV,YKJZXQ;)(~[]$!'*@";

namespace detail {
struct CommonInputTables {
  std::array<uint8_t, 256> index_of{};  // byte -> common index (0: none)
  std::array<uint8_t, 64> byte_of{};    // common index -> byte (entry 0 unused)
};
constexpr CommonInputTables make_common_input_tables() {
  CommonInputTables t;
  for (size_t rank = 0; rank < 63; ++rank) {
    const auto b = static_cast<uint8_t>(kCommonInputs[rank]);
    t.index_of[b] = static_cast<uint8_t>(rank + 1);
    t.byte_of[rank + 1] = b;
  }
  return t;
}
inline constexpr CommonInputTables kCommonInputTables = make_common_input_tables();
}  // namespace detail

// The common index of `b` (1..63), or 0 when it has none.
constexpr uint8_t common_index(uint8_t b) { return detail::kCommonInputTables.index_of[b]; }
// The byte of common index `i` (1..63).
constexpr uint8_t common_input(uint8_t i) { return detail::kCommonInputTables.byte_of[i & 0x3F]; }

// Bytes needed for `v` (1..8; 0 takes one byte).
constexpr uint8_t pack_size(uint64_t v) {
  uint8_t n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) ++n;
  return n;
}

}  // namespace sevrik::fst
