/*
 * Checks how documents come back out of a store: a document number leads through the checkpoints
 * to a block, the block's offsets table gives the byte range, and the bytes are returned raw or
 * decoded. Stores are written in memory with write_store and reopened with open_store, while the
 * damaged ones are put together by hand or patched. Expected block counts follow from the writer's
 * flush rule, so changing a document size or a block size moves the numbers asserted here. The
 * cache tests read the reader's hit and miss counters, which its lookups, block reads and raw
 * walks all feed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/alive_bit_set.h"
#include "schema/doc_codec.h"
#include "schema/schema.h"
#include "store/doc_store_footer.h"
#include "store_test_util.h"

namespace sevrik {
namespace {

using namespace store_test;

// 25 documents of 100 bytes in blocks of 10, 10 and 5 (10 x 100 + 80 > 1079 >= 9 x 108).
std::vector<Bytes> three_block_docs() { return make_docs(std::vector<size_t>(25, 100)); }

// The checkpoint ranges are half open: the second block starts at document 10, exactly where the
// first one ends, and the last doc_end, 25, is also the first number that must fail.
TEST(StoreReaderTest, LookupFindsTheBlockAndPosition) {
  const auto docs = three_block_docs();
  for (Compressor compressor : {Compressor::None, Compressor::Lz4}) {
    StoreReader reader = open_store(write_store(docs, compressor, 1079, false));
    const auto checkpoints = block_checkpoints(reader);
    ASSERT_EQ(checkpoints.size(), 3u);
    EXPECT_EQ(checkpoints[1].doc_start, 10u);
    EXPECT_EQ(checkpoints[2].doc_end, 25u);
    // These are the first and last documents of the three blocks, where an off-by-one in the
    // checkpoint search or in the offsets table would show.
    for (uint32_t d : {0u, 9u, 10u, 19u, 20u, 24u}) {
      auto got = reader.get_document_bytes(d);
      ASSERT_TRUE(got) << d;
      EXPECT_EQ(got->to_vector(), docs[d]) << d;
    }
    auto missing = reader.get_document_bytes(25);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), SevrikError::Kind::InvalidArgument);
    EXPECT_EQ(missing.error().text(), "Failed to lookup Doc #25.");
    // 4000000000 does not fit a signed 32-bit integer, so the message also shows that the number
    // stays unsigned all the way to the text.
    EXPECT_EQ(reader.get(4000000000u).error().text(), "Failed to lookup Doc #4000000000.");
  }
}

// Works on a hand-built block, without a store. The 60 payload bytes are followed by the start
// offsets 0, 10 and 30 and by the document count 3, each as four little-endian bytes, 76 bytes in
// total.
TEST(StoreReaderTest, BlockReadIndex) {
  // Three documents of 10, 20 and 30 bytes.
  Bytes block(60, 'x');
  // The last value is the count, not a fourth offset; a reader has to start from the end of the
  // block to learn how long the table is.
  for (uint32_t v : {0u, 10u, 30u, 3u}) {
    for (int i = 0; i < 4; ++i) block.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  EXPECT_EQ(*block_read_index(block, 0), (std::pair<size_t, size_t>(0, 10)));
  EXPECT_EQ(*block_read_index(block, 1), (std::pair<size_t, size_t>(10, 30)));
  // The last document ends where the offsets table starts.
  EXPECT_EQ(*block_read_index(block, 2), (std::pair<size_t, size_t>(30, 60)));
  // Positions run from 0 to count - 1, so 3 is the first one outside. The block itself is intact,
  // which is why this is an InternalError and not DataCorruption.
  auto wrong = block_read_index(block, 3);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().kind(), SevrikError::Kind::InternalError);
  EXPECT_EQ(wrong.error().text(), "Attempted to read doc from wrong block");

  // Three bytes cannot hold even the four-byte count.
  EXPECT_EQ(block_read_index(Bytes{1, 0, 0}, 0).error().kind(), SevrikError::Kind::DataCorruption);
  // The last four bytes give a count of 2, which needs 8 bytes of offsets plus 4 for the count, 12
  // in total, but the block has only 9.
  EXPECT_EQ(block_read_index(Bytes{9, 9, 0, 0, 0, 2, 0, 0, 0}, 0).error().kind(), SevrikError::Kind::DataCorruption);
}

// Goes the whole way from serialized documents through a threaded, compressed store and back.
// Bodies grow from 100 to 1543 bytes, so with a block size of 1024 some blocks hold several
// documents and the largest documents exceed the limit alone.
TEST(StoreReaderTest, GetDecodesTheStoredDocument) {
  SchemaBuilder b;
  const Field title = *b.add_text_field("title", STORED_FLAG);
  const Field body = *b.add_text_field("body", STORED_FLAG);
  const Schema schema = std::move(b).build();
  std::vector<SevrikDocument> docs(40);
  std::vector<Bytes> encoded;
  for (size_t i = 0; i < docs.size(); ++i) {
    docs[i].add_text(title, "Chapter " + std::to_string(i));
    docs[i].add_text(body, std::string(100 + 37 * i, static_cast<char>('a' + i % 26)));
    encoded.push_back(*serialize_doc_to_vec(docs[i], schema));
  }
  StoreReader reader = open_store(write_store(encoded, Compressor::Lz4, 1024, true));
  for (uint32_t i = 0; i < docs.size(); ++i) {
    auto got = reader.get(i);
    // The message after << is evaluated only when the assertion fails, so error() is not called on
    // a result that holds a document.
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(*got, docs[i]);
  }
}

TEST(StoreReaderTest, GetReportsUndecodableDocuments) {
  // 81 = one value, then a field id cut short; 80 80... a truncated count.
  StoreReader reader = open_store(write_store({{0x81, 0x00}, {0x00}}, Compressor::None, 16384, false));
  // The writer took these bytes without checking that they decode, so the failure appears only in
  // get. The two documents differ in where decoding stops: document 0 has a readable count and a
  // broken value, which gives a DeserializeError.
  auto bad_doc = reader.get(0);
  ASSERT_FALSE(bad_doc.has_value());
  EXPECT_EQ(bad_doc.error().kind(), SevrikError::Kind::DeserializeError);
  // The only byte, 0x00, lacks the high bit that ends a VInt, so reading the count runs off the
  // document and the underlying IoError is passed on.
  auto bad_count = reader.get(1);
  ASSERT_FALSE(bad_count.has_value());
  EXPECT_EQ(bad_count.error().kind(), SevrikError::Kind::IoError);
  EXPECT_EQ(bad_count.error().io_error()->message(), "Reach end of buffer while reading VInt");
}

// With room for 2 blocks, reading A, B, A, C evicts B: reading B again is a miss.
TEST(StoreReaderTest, LruEvictsTheLeastRecentlyUsedBlock) {
  StoreReader reader = open_store(write_store(three_block_docs(), Compressor::Lz4, 1079, false), 2);
  const auto cps = block_checkpoints(reader);
  const Checkpoint &a = cps[0], &b = cps[1], &c = cps[2];
  // Counted step by step: A misses, B misses, A hits and becomes the most recent, C misses and
  // pushes out B. That makes 1 hit and 3 misses.
  for (const Checkpoint* cp : {&a, &b, &a, &c}) ASSERT_TRUE(reader.read_block(*cp));
  EXPECT_EQ(reader.cache_stats().cache_hits, 1u);
  EXPECT_EQ(reader.cache_stats().cache_misses, 3u);
  ASSERT_TRUE(reader.read_block(a));  // still cached
  EXPECT_EQ(reader.cache_stats().cache_hits, 2u);
  // Loading B again needs room, and since A was read just before, C is the one to go. The cache
  // stays at 2 entries.
  ASSERT_TRUE(reader.read_block(b));  // evicted
  EXPECT_EQ(reader.cache_stats().cache_misses, 4u);
  EXPECT_EQ(reader.cache_stats().num_entries, 2u);

  // A document's bytes share its cached block.
  auto first = reader.get_document_bytes(10);
  auto again = reader.get_document_bytes(10);
  // Equal pointers show that both results point into the same cached block; separate copies would
  // have different addresses.
  EXPECT_EQ(first->data(), again->data());
}

// Capacity 0 must mean that nothing is kept, not that reading fails: 3 rounds over 3 blocks give 9
// successful reads and 9 misses.
TEST(StoreReaderTest, CacheOfCapacityZeroMissesEveryRead) {
  StoreReader reader = open_store(write_store(three_block_docs(), Compressor::Lz4, 1079, false), 0);
  const auto cps = block_checkpoints(reader);
  for (int round = 0; round < 3; ++round) {
    for (const Checkpoint& cp : cps) ASSERT_TRUE(reader.read_block(cp));
  }
  EXPECT_EQ(reader.cache_stats().cache_hits, 0u);
  EXPECT_EQ(reader.cache_stats().cache_misses, 9u);
  EXPECT_EQ(reader.cache_stats().num_entries, 0u);
}

// Drains a raw walk into copies. The outer optional ends the walk, while the inner result may be
// an error; an error fails the test and is left out of the list, so the positions of later
// documents shift.
std::vector<Bytes> collect(RawDocIterator it) {
  std::vector<Bytes> out;
  while (auto item = it.next()) {
    EXPECT_TRUE(item->has_value());
    if (*item) out.push_back((*item)->to_vector());
  }
  return out;
}

TEST(StoreReaderTest, IterRawSkipsDeletedDocuments) {
  const auto docs = make_docs({30, 31, 32, 33, 34});
  // With a limit of 60, documents 0 and 1 make 30 + 31 + 16 = 77 and close the first block, 2 and
  // 3 make 81 and close the second, and document 4 is left for close.
  StoreReader reader = open_store(write_store(docs, Compressor::Lz4, 60, false));  // blocks of 2, 2, 1
  EXPECT_EQ(block_checkpoints(reader).size(), 3u);
  EXPECT_EQ(collect(reader.iter_raw()), docs);
  BitSet alive = BitSet::with_max_value_and_full(5);
  alive.remove(1);
  alive.remove(3);
  const AliveBitSet alive_set = AliveBitSet::from_bit_set(alive);
  // The iterator is given a pointer to the alive set, so the set has to outlive the walk.
  EXPECT_EQ(collect(reader.iter_raw(&alive_set)), (std::vector<Bytes>{docs[0], docs[2], docs[4]}));
  // Each block is read once per walk.
  StoreReader uncached = open_store(write_store(docs, Compressor::Lz4, 60, false), 0);
  collect(uncached.iter_raw());
  // With capacity 0 the cache cannot help, so 3 misses for 5 documents mean that the iterator
  // itself holds on to the block it is walking through.
  EXPECT_EQ(uncached.cache_stats().cache_misses, 3u);
}

TEST(StoreReaderTest, FooterErrors) {
  // The footer takes 28 bytes (4 + 8 + 1 + 15), so 27 is the longest input that is still too
  // short.
  auto short_body = StoreReader::open(FileSlice::from_bytes(Bytes(27, 0)), 1);
  ASSERT_FALSE(short_body.has_value());
  EXPECT_EQ(short_body.error().kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(short_body.error().message(), "File corrupted. The file is smaller than Footer::SIZE_IN_BYTES (len=27).");

  // 0x80 is a skip index with no layers, the smallest valid body. The footer is therefore the only
  // wrong part in this case and the next two.
  Bytes wrong_version = {0x80};
  Bytes footer = footer_bytes(0, 1);
  footer[0] = 2;
  wrong_version.insert(wrong_version.end(), footer.begin(), footer.end());
  EXPECT_EQ(StoreReader::open(FileSlice::from_bytes(wrong_version), 1).error().message(),
            "actual doc store version: 2, expected: 1");

  Bytes wrong_id = {0x80};
  footer = footer_bytes(0, 7);
  wrong_id.insert(wrong_id.end(), footer.begin(), footer.end());
  EXPECT_EQ(StoreReader::open(FileSlice::from_bytes(wrong_id), 1).error().message(), "unknown compressor id 7");

  Bytes beyond = {0x80};
  // The footer places the skip index at offset 2, but only one byte comes before the footer.
  footer = footer_bytes(2, 1);
  beyond.insert(beyond.end(), footer.begin(), footer.end());
  EXPECT_EQ(StoreReader::open(FileSlice::from_bytes(beyond), 1).error().kind(), IoErrorKind::InvalidData);
}

TEST(StoreReaderTest, Lz4AnnouncedLengthMustMatch) {
  const Decompressor lz4 = *Decompressor::from_id(1);
  const Bytes raw = make_doc(1000, 3);
  Bytes encoded;
  ASSERT_TRUE(compress_block(Compressor::Lz4, raw, encoded));
  auto decoded = lz4.decompress(encoded);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(Bytes(decoded->as_span().begin(), decoded->as_span().end()), raw);
  // The raw block has 1000 bytes. The announced lengths are one too many, one too few, and two
  // huge values that must come back as an error as well.
  for (uint32_t announced : {1001u, 999u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
    Bytes lying = encoded;
    // Overwrites only the four-byte little-endian length in front of the compressed data, which
    // itself stays valid.
    for (int i = 0; i < 4; ++i) lying[i] = static_cast<uint8_t>(announced >> (8 * i));
    auto r = lz4.decompress(lying);
    ASSERT_FALSE(r.has_value()) << announced;
    EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
    // For 999 only the error kind is fixed, since the data then decodes to more than the announced
    // length and may fail with another message.
    if (announced != 999u) {
      EXPECT_EQ(r.error().message(), "doc store block not completely decompressed, data corruption");
    }
  }
  // Two bytes are too short for the length prefix itself.
  EXPECT_EQ(lz4.decompress(Bytes{1, 0}).error().kind(), IoErrorKind::InvalidData);
}

TEST(StoreReaderTest, ConcurrentReadersShareTheCache) {
  const auto docs = make_docs(std::vector<size_t>(400, 90));
  // Each 90-byte document counts as 98, so a block closes with its 11th document (1078 > 1000).
  // That gives 37 blocks for a cache of 3, which keeps the threads evicting each other's blocks.
  StoreReader reader = open_store(write_store(docs, Compressor::Lz4, 1000, false), 3);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (uint32_t i = 0; i < 400; ++i) {
        // 7 and 400 share no factor, so each thread visits all 400 documents once, and the offset
        // of 13 per thread makes them start at different places.
        const uint32_t d = (i * 7 + t * 13) % 400;
        auto got = reader.get_document_bytes(d);
        if (!got || got->to_vector() != docs[d]) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  const auto stats = reader.cache_stats();
  // Four threads make 400 lookups each. How they split into hits and misses depends on timing, but
  // the sum must be 1600, or a lookup was counted twice or not at all.
  EXPECT_EQ(stats.cache_hits + stats.cache_misses, 1600u);
}

}  // namespace
}  // namespace sevrik
