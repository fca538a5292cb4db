// The trailer of a columnar file and the constants writer and reader share. The layout of
// the whole file is documented in columnar_serializer.h, which writes it.
//
// Thread safety: constants only.
#pragma once

#include <array>
#include <cstdint>

namespace sevrik::columnar::format_version {

inline constexpr uint32_t kVersion = 1;
inline constexpr std::array<uint8_t, 4> kMagic = {0x02, 0x71, 0x77, 0x42};
// u64 directory length + u32 row count + u32 version + 4 magic bytes.
inline constexpr uint64_t kTrailerLen = 20;

// The last 8 bytes of every columnar file: the version (u32 LE) then the magic bytes,
// 01 00 00 00 02 71 77 42.
inline constexpr std::array<uint8_t, 8> footer() {
  return {static_cast<uint8_t>(kVersion), 0, 0, 0, kMagic[0], kMagic[1], kMagic[2], kMagic[3]};
}

}  // namespace sevrik::columnar::format_version
