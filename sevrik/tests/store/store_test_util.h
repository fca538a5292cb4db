// Helpers of the document store tests: writing stores into a RAM directory and reading
// them back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/file_slice.h"
#include "directory/ram_directory.h"
#include "store/store_reader.h"
#include "store/store_writer.h"

namespace sevrik::store_test {

using Bytes = std::vector<uint8_t>;

// Wraps the file in a BufWriter, so small writes reach the directory late and an injected write
// fault shows only once the buffer is passed on. EXPECT_TRUE is used because the ASSERT macros
// work only in functions returning void.
inline std::unique_ptr<TerminatingWrite> open_output(const Directory& dir, const std::string& name) {
  auto w = dir.open_write(name);
  EXPECT_TRUE(w.has_value());
  return std::make_unique<BufWriter>(std::move(*w));
}

// Returns a copy that stays valid after the directory is gone, or an empty vector when the file
// cannot be opened or read.
inline Bytes read_file(const Directory& dir, const std::string& name) {
  auto slice = dir.open_read(name);
  EXPECT_TRUE(slice.has_value());
  if (!slice) return {};
  auto bytes = slice->read_bytes();
  return bytes ? bytes->to_vector() : Bytes{};
}

// The bytes of a store holding `docs`.
inline Bytes write_store(const std::vector<Bytes>& docs, Compressor compressor, size_t block_size, bool threaded) {
  RamDirectory dir;
  auto writer = StoreWriter::create(open_output(dir, "s.store"), compressor, block_size, threaded);
  EXPECT_TRUE(writer.has_value());
  for (const Bytes& d : docs) EXPECT_TRUE(writer->store_bytes(d).has_value());
  // The file can be read only after close, which writes the rest: the open block, the skip index
  // and the footer.
  auto closed = writer->close();
  EXPECT_TRUE(closed.has_value()) << (closed ? "" : closed.error().to_string());
  return read_file(dir, "s.store");
}

// The second argument is the number of blocks the reader may cache; 0 turns caching off.
inline StoreReader open_store(const Bytes& bytes, size_t cache_blocks = 10) {
  auto reader = StoreReader::open(FileSlice::from_bytes(bytes), cache_blocks);
  EXPECT_TRUE(reader.has_value()) << (reader ? "" : reader.error().to_string());
  return std::move(*reader);
}

// `n` bytes: a document marker in the first bytes, then text-like filler.
inline Bytes make_doc(size_t n, uint32_t id) {
  // The result depends only on n and id, because the standard fixes the output of mt19937 for a
  // given seed. Tests can thus build the same document again to compare.
  Bytes d(n);
  std::mt19937 rng(id);
  static const char kText[] = "the kernel maps a page of memory for the driver when it probes the device ";
  // The - 1 keeps the string's closing null byte out of the filler.
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(kText[(i + rng() % 3) % (sizeof(kText) - 1)]);
  // Stores id in little-endian order: 258 gives 02 01 00 00. A document shorter than four bytes
  // keeps only the low ones.
  for (size_t i = 0; i < 4 && i < n; ++i) d[i] = static_cast<uint8_t>(id >> (8 * i));
  return d;
}

// The index serves as the id, so documents of equal size still differ.
inline std::vector<Bytes> make_docs(const std::vector<size_t>& sizes) {
  std::vector<Bytes> docs;
  for (size_t i = 0; i < sizes.size(); ++i) docs.push_back(make_doc(sizes[i], static_cast<uint32_t>(i)));
  return docs;
}

inline std::vector<Checkpoint> block_checkpoints(const StoreReader& reader) {
  std::vector<Checkpoint> out;
  LayerCursor cursor = reader.block_checkpoints();
  while (auto c = cursor.next()) out.push_back(*c);
  // next() returns nothing both at the end and on a damaged layer; without this check a cut-off
  // list would look complete.
  EXPECT_FALSE(cursor.error().has_value());
  return out;
}

// Lays out 28 bytes: version 1 in four bytes, the skip index offset in eight, the compressor id,
// and 15 zeros, with the numbers in little-endian order.
inline Bytes footer_bytes(uint64_t offset, uint8_t compressor_id) {
  Bytes f = {1, 0, 0, 0};
  for (int i = 0; i < 8; ++i) f.push_back(static_cast<uint8_t>(offset >> (8 * i)));
  f.push_back(compressor_id);
  f.insert(f.end(), 15, 0);
  return f;
}

}  // namespace sevrik::store_test
