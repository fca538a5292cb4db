// DocStoreFooter: the 28 bytes closing the body of a `.store` file.
//
//   version:u32 = 1   skip_index_offset:u64   compressor_id:u8   reserved:15 zero bytes
// (little-endian; the offset is also the length of the block area).
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <vector>

#include "common/file_slice.h"
#include "common/io_error.h"
#include "store/decompressor.h"

namespace sevrik {

struct DocStoreFooter {
  uint64_t offset = 0;
  Decompressor decompressor = Decompressor::of(Compressor::None);

  // Appends the 28 bytes to `out`.
  void serialize(std::vector<uint8_t>& out) const;

  struct Extracted;
  // Splits the footer off the end of `body`. Fails with UnexpectedEof
  // "File corrupted. The file is smaller than Footer::SIZE_IN_BYTES (len={})." for a body
  // under 28 bytes, InvalidData "actual doc store version: {}, expected: 1" for another
  // version and InvalidData "unknown compressor id {}" for an unknown compressor.
  static IoResult<Extracted> extract_footer(const FileSlice& body);
};

struct DocStoreFooter::Extracted {
  DocStoreFooter footer;
  FileSlice rest;  // the body without its last 28 bytes
};

}  // namespace sevrik
