// Damaged stores: every reader path gives a value or an error, never a crash (the engine-*
// labels also run under AddressSanitizer and UndefinedBehaviorSanitizer).
#include <gtest/gtest.h>

#include <random>

#include "store/store_format.h"
#include "store_test_util.h"

namespace sevrik {
namespace {

using namespace store_test;

// Opens `bytes` and exercises every read; returns whether it opened.
bool read_everything(const Bytes& bytes) {
  auto reader = StoreReader::open(FileSlice::from_bytes(bytes), 2);
  if (!reader) return false;
  for (uint32_t d = 0; d < 40; ++d) {
    if (auto got = reader->get_document_bytes(d)) (void)got->size();
    (void)reader->get(d);
  }
  auto it = reader->iter_raw();
  for (int i = 0; i < 1000; ++i) {
    if (!it.next()) break;
  }
  LayerCursor cursor = reader->block_checkpoints();
  for (int i = 0; i < 1000; ++i) {
    auto c = cursor.next();
    if (!c) break;
    (void)reader->read_block(*c);
  }
  return true;
}

std::vector<Bytes> sample_stores() {
  std::vector<Bytes> stores;
  std::vector<Bytes> docs;
  for (uint32_t i = 0; i < 30; ++i) docs.push_back(make_doc(10 + (i * 37) % 200, i));
  for (Compressor compressor : {Compressor::None, Compressor::Lz4}) {
    stores.push_back(write_store(docs, compressor, 40, false));   // many blocks, two layers
    stores.push_back(write_store(docs, compressor, 2000, false));  // a few blocks
  }
  return stores;
}

TEST(StoreCorruptTest, FlippedBytesNeverCrash) {
  std::mt19937 rng(5);
  for (const Bytes& store : sample_stores()) {
    ASSERT_TRUE(read_everything(store));
    for (size_t at = 0; at < store.size(); ++at) {
      Bytes flipped = store;
      flipped[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
      read_everything(flipped);
      Bytes zeroed = store;
      zeroed[at] = 0;
      read_everything(zeroed);
      Bytes maxed = store;
      maxed[at] = 0xFF;
      read_everything(maxed);
    }
  }
}

TEST(StoreCorruptTest, TruncatedStoresNeverCrash) {
  for (const Bytes& store : sample_stores()) {
    for (size_t len = 0; len < store.size(); ++len) read_everything(Bytes(store.begin(), store.begin() + static_cast<long>(len)));
  }
}

// The one-document store of the format example, with its layer of checkpoints cut short:
// lookups report the corruption instead of "Failed to lookup Doc #0.".
TEST(StoreCorruptTest, CorruptSkipIndexIsReportedNotReadAsMissing) {
  Bytes bytes = write_store({{'a', 'b', 'c'}}, Compressor::None, 16384, false);
  // Skip index 81 85 | 81 80 80 81 8B at offset 11; make the last VInt run off the layer.
  ASSERT_EQ(bytes[17], 0x8B);
  bytes[17] = 0x0B;
  StoreReader reader = open_store(bytes);
  auto got = reader.get_document_bytes(0);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), SevrikError::Kind::DataCorruption) << got.error().to_string();
  EXPECT_EQ(got.error().to_string(),
            "Data corrupted: 'Data corruption: corrupt doc store skip index: Reach end of buffer while reading VInt.'");
  auto it = reader.iter_raw();
  auto first = it.next();
  ASSERT_TRUE(first.has_value());
  ASSERT_FALSE(first->has_value());
  EXPECT_EQ(first->error().kind(), SevrikError::Kind::DataCorruption);
  EXPECT_FALSE(it.next().has_value());
}

TEST(StoreCorruptTest, LayersThatDisagreeAreCorruption) {
  // Nine blocks of one 200-byte document: layer 1 sends document 8 to layer 0's second
  // checkpoint block, 81 88 00 8D 81 50 81 (one checkpoint: doc 8, bytes 1664 + 208), at
  // the end of the skip index. A count of 0 there ends layer 0 early.
  Bytes bytes = write_store(make_docs(std::vector<size_t>(9, 200)), Compressor::None, 100, false);
  StoreReader intact = open_store(bytes);
  ASSERT_TRUE(intact.get_document_bytes(8));
  const size_t footer_at = bytes.size() - store_format::kFooterLen;
  ASSERT_EQ(Bytes(bytes.begin() + static_cast<long>(footer_at) - 7, bytes.begin() + static_cast<long>(footer_at)),
            (Bytes{0x81, 0x88, 0x00, 0x8D, 0x81, 0x50, 0x81}));
  bytes[footer_at - 7] = 0x80;
  StoreReader damaged = open_store(bytes);
  auto got = damaged.get_document_bytes(8);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), SevrikError::Kind::DataCorruption) << got.error().to_string();
  EXPECT_TRUE(damaged.get_document_bytes(7).has_value());
}

TEST(StoreCorruptTest, StackingACorruptStoreWritesNothing) {
  Bytes other = write_store(make_docs({50, 50, 50}), Compressor::None, 40, false);
  const size_t footer_at = other.size() - store_format::kFooterLen;
  other[footer_at - 1] ^= 0x01;  // the last block's byte length no longer covers the area
  for (bool threaded : {false, true}) {
    RamDirectory dir;
    auto writer = StoreWriter::create(open_output(dir, "s.store"), Compressor::None, 40, threaded);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->store_bytes(make_doc(60, 9)));
    auto r = writer->stack(open_store(other));
    if (threaded && r) r = writer->close();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData) << r.error().to_string();
  }
}

}  // namespace
}  // namespace sevrik
