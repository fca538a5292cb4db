/*
 * Pins down what the store writer puts into a file: blocks of documents, then the layered skip
 * index, then the footer. Some tests compare raw bytes, others reopen the store and compare
 * checkpoints and documents. The writer runs either inline or with a thread that gets finished
 * blocks through a queue, and both ways must produce the same file. They differ in when errors
 * appear: inline at the failing call, threaded at a later call or at close. Block sizes are chosen
 * so that the flush rule gives known block boundaries.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/byte_reader.h"
#include "common/vint.h"
#include "directory/faulty_directory.h"
#include "store/skip_index_builder.h"
#include "store/store_format.h"
#include "store_test_util.h"

namespace sevrik {
namespace {

using namespace store_test;

// The cases of the flush test and the 20000-byte documents are worked out against this value, so
// it cannot change alone.
constexpr size_t kBlock = 16384;

TEST(StoreWriterTest, OneDocumentStoreHasTheDocumentedBytes) {
  const Bytes bytes = write_store({{'a', 'b', 'c'}}, Compressor::None, kBlock, false);
  // The block takes 11 bytes: "abc", the offset 0 and the count 1. In the skip index, bytes with
  // the high bit set end a VInt: one layer, ending at byte 5, with one checkpoint that starts at
  // document 0 and byte 0 and covers 1 document and 11 bytes (0x8B).
  Bytes expected = {0x61, 0x62, 0x63, 0, 0, 0, 0, 1, 0, 0, 0, 0x81, 0x85, 0x81, 0x80, 0x80, 0x81, 0x8B};
  // The offset 11 is the block's length, which is where the skip index starts.
  const Bytes footer = footer_bytes(11, 0);
  expected.insert(expected.end(), footer.begin(), footer.end());
  EXPECT_EQ(bytes, expected);
}

TEST(StoreWriterTest, EmptyStoreIsTheEmptySkipIndexAndTheFooter) {
  for (auto [compressor, id] : {std::pair{Compressor::None, 0}, std::pair{Compressor::Lz4, 1}}) {
    for (bool threaded : {false, true}) {
      // 0x80 is a layer count of 0. No block comes before it, so the footer's offset is 0 too.
      Bytes expected = {0x80};
      const Bytes footer = footer_bytes(0, static_cast<uint8_t>(id));
      expected.insert(expected.end(), footer.begin(), footer.end());
      const Bytes bytes = write_store({}, compressor, kBlock, threaded);
      EXPECT_EQ(bytes, expected);

      StoreReader reader = open_store(bytes);
      // An empty store opens normally and its walk ends at once, whereas a lookup of document 0 is
      // an error.
      EXPECT_FALSE(reader.iter_raw().next().has_value());
      auto doc = reader.get_document_bytes(0);
      ASSERT_FALSE(doc.has_value());
      EXPECT_EQ(doc.error().to_string(), "An invalid argument was passed: 'Failed to lookup Doc #0.'");
    }
  }
}

// Documents join the block until its bytes plus 8 per document exceed the block size; the
// document crossing the limit stays in the block.
TEST(StoreWriterTest, FlushRule) {
  struct Case {
    size_t doc_size;
    uint32_t docs_in_first_block;
  };
  const Case cases[] = {
      {1000, 17},   // 16 docs: 16000 + 128 <= 16384; the 17th crosses
      {16376, 2},   // 16376 + 8 = 16384 is not above the limit
      {16377, 1},   // crosses on its own
      {20000, 1},
  };
  for (const Case& c : cases) {
    // 40 documents exceed the limit in each case, so the first block is closed by the rule and not
    // by close().
    const Bytes bytes = write_store(make_docs(std::vector<size_t>(40, c.doc_size)), Compressor::None, kBlock, false);
    StoreReader reader = open_store(bytes);
    const auto checkpoints = block_checkpoints(reader);
    ASSERT_FALSE(checkpoints.empty());
    EXPECT_EQ(checkpoints[0].doc_start, 0u);
    EXPECT_EQ(checkpoints[0].doc_end, c.docs_in_first_block) << c.doc_size;
    // On disk a document costs 4 bytes for its offset, plus 4 for the count once per block, while
    // the flush rule counts 8 per document. For 17 documents of 1000 bytes the block ends at 17000
    // + 68 + 4 = 17072.
    EXPECT_EQ(checkpoints[0].byte_end, c.doc_size * c.docs_in_first_block + 4 * c.docs_in_first_block + 4);
  }
}

TEST(StoreWriterTest, CheckFlushBlockSendsOnlyAFullBlock) {
  RamDirectory dir;
  auto writer = StoreWriter::create(open_output(dir, "s.store"), Compressor::None, 100, false);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->store_bytes(make_doc(50, 0)));
  // One document counts 50 + 8 = 58, below the limit of 100, so this call must leave the block
  // open. Had it been sent, the first checkpoint would end at document 1 instead of 2.
  ASSERT_TRUE(writer->check_flush_block());
  ASSERT_TRUE(writer->store_bytes(make_doc(50, 1)));  // 100 + 16 > 100: sent
  ASSERT_TRUE(writer->store_bytes(make_doc(10, 2)));
  // Document 2 counts only 18 and is still waiting; close sends it as the second block.
  ASSERT_TRUE(writer->close());
  const auto checkpoints = block_checkpoints(open_store(read_file(dir, "s.store")));
  ASSERT_EQ(checkpoints.size(), 2u);
  EXPECT_EQ(checkpoints[0].doc_end, 2u);
  EXPECT_EQ(checkpoints[1].doc_end, 3u);
}

TEST(StoreWriterTest, DocumentLargerThanABlockIsItsOwnBlock) {
  const Bytes doc = make_doc(20000, 7);
  const Bytes bytes = write_store({doc}, Compressor::None, kBlock, false);
  Bytes block = doc;
  // The block's tail is the offset 0 and the count 1, which brings the 20000 bytes to the 20008 in
  // the checkpoint below.
  block.insert(block.end(), {0, 0, 0, 0, 1, 0, 0, 0});
  ASSERT_GE(bytes.size(), block.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(block.size())), block);
  const auto checkpoints = block_checkpoints(open_store(bytes));
  ASSERT_EQ(checkpoints.size(), 1u);
  EXPECT_EQ(checkpoints[0], (Checkpoint{0, 1, 0, 20008}));
}

TEST(StoreWriterTest, BlockEndsWithTheOffsetsAndTheCount) {
  const auto docs = make_docs({10, 20, 30});
  const Bytes bytes = write_store(docs, Compressor::None, kBlock, false);
  // The three documents fill bytes 0 to 59; three offsets and the count add 16 bytes, up to 76.
  // The table stores only starts, since the last document ends where the table begins.
  const Bytes tail(bytes.begin() + 60, bytes.begin() + 76);
  EXPECT_EQ(tail, (Bytes{0, 0, 0, 0, 10, 0, 0, 0, 30, 0, 0, 0, 3, 0, 0, 0}));
}

// Nine blocks: layer 0 holds a full checkpoint block of 8 and a block of 1, layer 1 one
// block of 2 checkpoints; layer 1 comes first in the file.
TEST(StoreWriterTest, SkipIndexShapeForNineBlocks) {
  // A 200-byte document counts 208 against a limit of 100, so each one closes its own block.
  const Bytes bytes = write_store(make_docs(std::vector<size_t>(9, 200)), Compressor::None, 100, false);
  // Each block: 200 bytes + offset + count = 208.
  const size_t area = 9 * 208;
  const size_t footer_at = bytes.size() - store_format::kFooterLen;
  std::span<const uint8_t> skip(bytes.data() + area, footer_at - area);

  ASSERT_EQ(skip[0], 0x82);  // two layers
  ByteReader header(skip.subspan(1));
  // The layer ends are stored from the top layer down and count from the end of this header. They
  // add up along the way, so the end of layer 0 is the length of all layers together.
  const uint64_t end1 = *VInt::deserialize(header);
  const uint64_t end0 = *VInt::deserialize(header);
  std::span<const uint8_t> layers = header.rest();
  ASSERT_EQ(layers.size(), end0);

  std::span<const uint8_t> layer1 = layers.subspan(0, end1);
  CheckpointBlock block;
  // deserialize moves the span past what it read, so an empty span afterwards shows that layer 1
  // holds exactly one checkpoint block.
  ASSERT_TRUE(block.deserialize(layer1));
  EXPECT_TRUE(layer1.empty());
  ASSERT_EQ(block.size(), 2u);
  // The two entries match the two checkpoint blocks of layer 0: one for documents 0 to 7 and one
  // for document 8. Their byte ranges must touch without a gap.
  EXPECT_EQ(block[0].doc_start, 0u);
  EXPECT_EQ(block[0].doc_end, 8u);
  EXPECT_EQ(block[1].doc_end, 9u);
  EXPECT_EQ(block[0].byte_start, 0u);
  EXPECT_EQ(block[1].byte_start, block[0].byte_end);

  std::span<const uint8_t> layer0 = layers.subspan(end1);
  // The same object is filled again, so the size of 8 also shows that the 2 earlier checkpoints
  // were replaced and not added to.
  ASSERT_TRUE(block.deserialize(layer0));
  ASSERT_EQ(block.size(), 8u);
  EXPECT_EQ(block[7], (Checkpoint{7, 8, 7 * 208, 8 * 208}));
  // Continues where the previous call left the span, at the second checkpoint block of layer 0.
  ASSERT_TRUE(block.deserialize(layer0));
  ASSERT_EQ(block.size(), 1u);
  EXPECT_EQ(block[0], (Checkpoint{8, 9, 8 * 208, 9 * 208}));
  EXPECT_TRUE(layer0.empty());
}

// Enough blocks for four layers; every document is found through them.
TEST(StoreWriterTest, ManyBlocksAreAllFound) {
  std::vector<Bytes> docs;
  for (uint32_t i = 0; i < 1200; ++i) docs.push_back(make_doc(20 + i % 50, i));
  for (Compressor compressor : {Compressor::None, Compressor::Lz4}) {
    // With 8 checkpoints to a checkpoint block, 1200 blocks give layers of 1200, 150, 19 and 3
    // checkpoints.
    const Bytes bytes = write_store(docs, compressor, 1, false);  // a block per document
    StoreReader reader = open_store(bytes, 4);
    ASSERT_EQ(block_checkpoints(reader).size(), 1200u);
    // Since 7 and 8 share no factor, the steps reach all eight positions within a checkpoint block
    // while reading only a seventh of the documents.
    for (uint32_t i = 0; i < docs.size(); i += 7) {
      auto got = reader.get_document_bytes(i);
      ASSERT_TRUE(got) << i;
      EXPECT_EQ(got->to_vector(), docs[i]) << i;
    }
    EXPECT_FALSE(reader.get_document_bytes(1200).has_value());
  }
}

TEST(StoreWriterTest, InlineAndThreadedWritersWriteTheSameBytes) {
  std::mt19937 rng(11);
  std::vector<Bytes> docs;
  for (uint32_t i = 0; i < 300; ++i) docs.push_back(make_doc(2000 + rng() % 18000, i));
  for (Compressor compressor : {Compressor::None, Compressor::Lz4}) {
    // The sizes cover different ways of sending blocks: 1 sends one per document, 16384 mixes
    // single documents with small groups, and 100000 gathers several documents of 2000 to 19999
    // bytes.
    for (size_t block_size : {size_t{16384}, size_t{1}, size_t{100000}}) {
      EXPECT_EQ(write_store(docs, compressor, block_size, false), write_store(docs, compressor, block_size, true));
    }
  }
}

// Writes `first`, stacks the store `other` behind it and returns the finished file. The block size
// of 100 is also the one used to write `other` in the test below, which computes its block counts
// from it.
Bytes stacked_store(bool threaded, Compressor compressor, const std::vector<Bytes>& first, const Bytes& other) {
  RamDirectory dir;
  auto writer = StoreWriter::create(open_output(dir, "s.store"), compressor, 100, threaded);
  EXPECT_TRUE(writer);
  for (const Bytes& d : first) EXPECT_TRUE(writer->store_bytes(d));
  EXPECT_TRUE(writer->stack(open_store(other)));
  EXPECT_TRUE(writer->close());
  return read_file(dir, "s.store");
}

// A store of 5 documents stacked onto a writer holding 3 documents in 2 blocks: its blocks
// get the documents 3 to 7 and byte offsets shifted by the bytes already written.
TEST(StoreWriterTest, StackShiftsTheOtherStoresCheckpoints) {
  // 120 + 8 passes the limit of 100 at once, while 10 + 30 + 16 = 56 does not, so the second block
  // is still open when stack is called. It must go out first, or the stacked blocks would come
  // before documents 1 and 2.
  const auto first = make_docs({120, 10, 30});  // a block of 1; stack sends the open block of 2
  std::vector<Bytes> second;
  // Sizes 60 to 64 give blocks of 2, 2 and 1 documents. The ids start at 100, so no stacked
  // document equals one of the first three.
  for (uint32_t i = 0; i < 5; ++i) second.push_back(make_doc(60 + i, 100 + i));
  for (Compressor compressor : {Compressor::None, Compressor::Lz4}) {
    const Bytes other = write_store(second, compressor, 100, false);
    const auto other_checkpoints = block_checkpoints(open_store(other));
    for (bool threaded : {false, true}) {
      const Bytes bytes = stacked_store(threaded, compressor, first, other);
      StoreReader reader = open_store(bytes);
      const auto checkpoints = block_checkpoints(reader);
      ASSERT_EQ(checkpoints.size(), 2 + other_checkpoints.size());
      EXPECT_EQ(checkpoints[1].doc_end, 3u);
      // The end of the writer's own last block is where the stacked bytes begin. It is read from
      // the file because it depends on the compressor.
      const uint64_t shift = checkpoints[1].byte_end;
      for (size_t i = 0; i < other_checkpoints.size(); ++i) {
        const Checkpoint& o = other_checkpoints[i];
        // The other store's second block, documents 2 to 3, must become documents 5 to 6: both
        // ends move by 3, and both byte ends by the shift.
        EXPECT_EQ(checkpoints[2 + i], (Checkpoint{o.doc_start + 3, o.doc_end + 3, o.byte_start + shift, o.byte_end + shift}));
      }
      EXPECT_EQ(checkpoints.back().doc_end, 8u);
      // The other store's blocks are copied byte for byte.
      const auto other_area = open_store(other).block_data().read_bytes()->to_vector();
      EXPECT_EQ(Bytes(bytes.begin() + static_cast<long>(shift), bytes.begin() + static_cast<long>(shift + other_area.size())), other_area);
      for (uint32_t d = 0; d < 8; ++d) {
        auto got = reader.get_document_bytes(d);
        ASSERT_TRUE(got) << d;
        EXPECT_EQ(got->to_vector(), d < 3 ? first[d] : second[d - 3]);
      }
    }
  }
}

TEST(StoreWriterTest, StackRefusesAnotherCompressor) {
  const Bytes other = write_store(make_docs({50, 50}), Compressor::None, 100, false);
  for (bool threaded : {false, true}) {
    RamDirectory dir;
    auto writer = StoreWriter::create(open_output(dir, "s.store"), Compressor::Lz4, 100, threaded);
    ASSERT_TRUE(writer);
    // Stacking copies blocks without decompressing them, and the footer names a single compressor
    // for the whole file, so a store with another one cannot be taken in. Inline, the error comes
    // back from this very call.
    auto r = writer->stack(open_store(other));
    if (threaded && r) r = writer->close();  // the thread reports it at the next call
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidInput);
  }
}

TEST(StoreWriterTest, SkipIndexBuilderRefusesANonContiguousCheckpoint) {
  SkipIndexBuilder builder;
  ASSERT_TRUE(builder.insert({0, 3, 0, 40}));
  // Document 3 would be left out: the previous checkpoint ends at 3 and this one starts at 4,
  // although the bytes join at 40.
  auto r = builder.insert({4, 5, 40, 60});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(r.error().message(),
            "doc store checkpoint (doc=[4..5), bytes=[40..60)) does not follow (doc=[0..3), bytes=[0..40)) in layer 0 "
            "of the skip index");
  // Here the documents join, but byte 40 is left out.
  EXPECT_FALSE(builder.insert({3, 5, 41, 60}).has_value());
  // Passing after two refusals shows that a refused checkpoint leaves the builder as it was, still
  // expecting document 3 and byte 40.
  EXPECT_TRUE(builder.insert({3, 5, 40, 60}).has_value());
}

// The output fails from its first write on: the thread stops, and its error reaches the
// caller at the next call that talks to it.
TEST(StoreWriterTest, FailingSinkOnTheThreadIsReportedByTheNextCall) {
  // At 20000 bytes the document exceeds kBlock alone, so each store_bytes call below sends a block
  // at once.
  const Bytes big = make_doc(20000, 1);
  {
    FaultyDirectory dir;
    auto writer = StoreWriter::create(open_output(dir, "s.store"), Compressor::None, kBlock, true);
    ASSERT_TRUE(writer);
    // The fault is set only after the writer was created, so opening the file is not affected.
    dir.fail_nth(FaultyDirectory::Op::Write, 1, true);
    ASSERT_TRUE(writer->store_bytes(big));  // queued; the thread fails on it
    // close has to wait for the thread to end, so the error is certain to be known here, whatever
    // the timing was.
    auto closed = writer->close();
    ASSERT_FALSE(closed.has_value());
    EXPECT_NE(closed.error().message().find("injected fault"), std::string::npos) << closed.error().to_string();
  }
  {
    FaultyDirectory dir;
    auto writer = StoreWriter::create(open_output(dir, "s.store"), Compressor::None, kBlock, true);
    ASSERT_TRUE(writer);
    dir.fail_nth(FaultyDirectory::Op::Write, 1, true);
    // The thread takes the first block and fails; at most 3 more fit the queue, so a send
    // finds the thread ended within five calls.
    std::optional<IoError> error;
    // One block is with the thread and at most three are queued, so the fifth send cannot go
    // through. It may fail earlier, hence the loop that stops at the first error.
    for (int i = 0; i < 5 && !error; ++i) {
      if (auto r = writer->store_bytes(big); !r) error = r.error();
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->message().find("injected fault"), std::string::npos) << error->to_string();
    // The failed send already joined the thread and handed over its error, so close has nothing
    // left to collect and says so instead of reporting success.
    auto closed = writer->close();
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error().message(), "Thread already joined.");
  }
}

TEST(StoreWriterTest, FailingSinkInlineIsReportedAtOnceAndAgainAtClose) {
  FaultyDirectory dir;
  // Uncompressed, the 20 KB block goes past the file's 8 KiB buffer straight to the file.
  auto writer = StoreWriter::create(open_output(dir, "s.store"), Compressor::None, kBlock, false);
  ASSERT_TRUE(writer);
  dir.fail_nth(FaultyDirectory::Op::Write, 1, true);
  auto r = writer->store_bytes(make_doc(20000, 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message().find("injected fault"), std::string::npos) << r.error().to_string();
  // The directory works again from here on, so a failing close can only come from the writer
  // remembering the first error. Otherwise it could finish a file that lacks a block.
  dir.clear_faults();
  auto closed = writer->close();
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error().message(), r.error().message());
}

// A threaded writer dropped without close still finishes the file from the blocks it sent.
TEST(StoreWriterTest, DroppedThreadedWriterFinishesTheSentBlocks) {
  RamDirectory dir;
  const auto docs = make_docs({300, 300, 300, 10});
  {
    auto writer = StoreWriter::create(open_output(dir, "s.store"), Compressor::Lz4, 200, true);
    ASSERT_TRUE(writer);
    // With a limit of 200, each 300-byte document is sent as its own block, while the last one
    // counts 10 + 8 = 18 and stays in the open block.
    for (const Bytes& d : docs) ASSERT_TRUE(writer->store_bytes(d));
  }
  // The file is read right after the writer's scope ends, so the destructor must have waited for
  // the thread to write the skip index and the footer.
  StoreReader reader = open_store(read_file(dir, "s.store"));
  EXPECT_EQ(block_checkpoints(reader).size(), 3u);
  EXPECT_EQ(reader.get_document_bytes(2)->to_vector(), docs[2]);
  EXPECT_FALSE(reader.get_document_bytes(3).has_value());  // the unsent block is lost
}

// Looks through this process's threads in Linux's /proc, where `comm` holds a thread's name. A
// thread may end between listing and opening; getline then fails and the entry is passed over.
bool thread_named(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return true;
  }
  return false;
}

TEST(StoreWriterTest, CompressorThreadCarriesItsName) {
  RamDirectory dir;
  auto writer = StoreWriter::create(open_output(dir, "s.store"), Compressor::Lz4, kBlock, true);
  ASSERT_TRUE(writer);
  // Linux keeps at most 15 characters of a thread name, so the full constant would not be found in
  // /proc.
  const std::string shown(store_format::kCompressorThreadName.substr(0, 15));
  EXPECT_EQ(shown, "docstore-compre");
  bool found = false;
  // The thread may set its name only after create has returned, so the test polls for up to 500 x
  // 10 ms, about 5 seconds, before giving up.
  for (int i = 0; i < 500 && !found; ++i) {
    found = thread_named(shown);
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(found);
  ASSERT_TRUE(writer->close());
  // close has joined the thread by now, so its entry must be gone. This holds only while no other
  // threaded writer is alive in the process.
  EXPECT_FALSE(thread_named(shown));
}

}  // namespace
}  // namespace sevrik
