// Index writer and segment updater: opstamps, worker threads, the budget and lock
// admission, commit / rollback / remove-all, an index read back term by term, and a
// worker's I/O error killing the writer without taking the process down.
#include "indexer/index_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "directory/faulty_directory.h"
#include "directory/mmap_directory.h"
#include "directory/ram_directory.h"
#include "index/segment.h"
#include "index/segment_reader.h"
#include "indexer/segment_writer.h"
#include "tests/indexer/writer_fixture.h"
#include "tests/directory/test_support.h"
#include "tests/log_capture.h"

namespace sevrik {
namespace {

namespace fs = std::filesystem;

using sevrik::testing::TempDir;

MmapDirectory open_dir(const fs::path& p) { return *MmapDirectory::open(p); }

// The names of this process's threads, as the kernel reports them.
std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.insert(name);
  }
  return names;
}

// Each segment handed to the updater has it consider merges, which takes an opstamp: with
// one worker, "add N, commit" gives the commit opstamp N + 1.
TEST(IndexWriter, OpstampsCountFromTheLastCommit) {
  RamDirectory dir;
  auto index = Index::open_or_create(dir, WriterFixture::schema());
  ASSERT_TRUE(index.has_value());
  {
    auto writer = index->writer_with_budget({1, 15'000'000});
    ASSERT_TRUE(writer.has_value()) << writer.error().to_string();
    for (uint64_t i = 0; i < 5; ++i) {
      auto stamp = writer->add_document(WriterFixture::doc("old", i));
      ASSERT_TRUE(stamp.has_value());
      EXPECT_EQ(*stamp, i);
    }
    auto committed = writer->commit();
    ASSERT_TRUE(committed.has_value()) << committed.error().to_string();
    EXPECT_EQ(*committed, 6u);
    // A commit made through the writer leaves the writer's own committed opstamp alone.
    EXPECT_EQ(writer->committed_opstamp(), 0u);
  }
  auto reopened = Index::open(dir);
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(reopened->load_metas()->opstamp, 6u);
  auto writer = reopened->writer_with_budget({1, 15'000'000});
  ASSERT_TRUE(writer.has_value());
  EXPECT_EQ(writer->committed_opstamp(), 6u);
  EXPECT_EQ(*writer->add_document(WriterFixture::doc("new", 0)), 6u);
}

TEST(IndexWriter, ThreadsAreNamedAndWorkersNumberedAcrossCommits) {
  RamDirectory dir;
  auto index = Index::open_or_create(dir, WriterFixture::schema());
  ASSERT_TRUE(index.has_value());
  const auto before = thread_names();
  {
    auto writer = index->writer_with_budget({3, 15'000'000});
    ASSERT_TRUE(writer.has_value());
    auto names = thread_names();
    // Linux keeps 15 bytes of a name: "thrd-sevrik-index0" reads back as "thrd-sevrik-ind".
    EXPECT_EQ(names.count("thrd-sevrik-ind") - before.count("thrd-sevrik-ind"), 3u);
    EXPECT_EQ(names.count("segment_updater") - before.count("segment_updater"), 1u);
    for (int i = 0; i < 4; ++i) {
      const std::string merge = "merge_thread_" + std::to_string(i);
      EXPECT_EQ(names.count(merge) - before.count(merge), 1u) << merge;
    }
    EXPECT_EQ(writer->workers_started(), 3u);
    ASSERT_TRUE(writer->prepare_commit().has_value());
    EXPECT_EQ(writer->workers_started(), 6u);  // the new workers are number 3, 4 and 5
    names = thread_names();
    EXPECT_EQ(names.count("thrd-sevrik-ind") - before.count("thrd-sevrik-ind"), 3u);
  }
  // Dropping the writer ends every thread it started (a sanitizer may have added its own).
  const auto after = thread_names();
  for (const std::string name : {"thrd-sevrik-ind", "segment_updater", "merge_thread_0", "merge_thread_3"}) {
    EXPECT_EQ(after.count(name), before.count(name)) << name;
  }
}

TEST(IndexWriter, BudgetsOutsideTheBoundsAreRefused) {
  RamDirectory dir;
  auto index = Index::open_or_create(dir, WriterFixture::schema());
  ASSERT_TRUE(index.has_value());
  struct Case {
    WriterBudget budget;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {{1, 14'999'999}, "An invalid argument was passed: 'The memory arena in bytes per thread needs to be at least "
                        "15000000.'"},
      {{1, 15'000'000}, ""},
      {{1, 4'293'967'294}, ""},
      {{1, 4'293'967'295}, "An invalid argument was passed: 'The memory arena in bytes per thread cannot exceed "
                           "4293967295'"},
  };
  for (const auto& c : cases) {
    auto writer = index->writer_with_budget(c.budget);
    if (c.error.empty()) {
      EXPECT_TRUE(writer.has_value()) << c.budget.memory_budget_per_thread;
    } else {
      ASSERT_FALSE(writer.has_value()) << c.budget.memory_budget_per_thread;
      EXPECT_EQ(writer.error().to_string(), c.error);
    }
  }
  // The overall budget is split before the check: 14,999,999 gives one worker below the minimum.
  auto low = index->writer(14'999'999);
  ASSERT_FALSE(low.has_value());
  EXPECT_EQ(low.error().kind(), SevrikError::Kind::InvalidArgument);
  // A refused writer does not keep the lock.
  EXPECT_TRUE(index->writer(52'428'800).has_value());
}

TEST(IndexWriter, SecondWriterGetsTheLockFailure) {
  TempDir tmp;
  auto index = Index::open_or_create(open_dir(tmp.path()), WriterFixture::schema());
  ASSERT_TRUE(index.has_value());
  auto other = Index::open_or_create(open_dir(tmp.path()), WriterFixture::schema());
  ASSERT_TRUE(other.has_value());
  {
    auto first = index->writer(52'428'800);
    ASSERT_TRUE(first.has_value()) << first.error().to_string();
    for (const Index* i : {&*index, &*other}) {
      auto second = i->writer(52'428'800);
      ASSERT_FALSE(second.has_value());
      EXPECT_EQ(second.error().to_string(),
                "Failed to acquire Lockfile: LockBusy. Some(\"Failed to acquire index lock. If you are using a regular "
                "directory, this means there is already an `IndexWriter` working on this `Directory`, in this "
                "process or in a different process.\")");
    }
    // Rollback hands the lock to the writer that replaces it.
    ASSERT_TRUE(first->rollback().has_value());
    EXPECT_FALSE(other->writer(52'428'800).has_value());
  }
  EXPECT_TRUE(other->writer(52'428'800).has_value());
}

// What an atomic write cut short by a crash leaves in the folder: opening the index (what
// every search does) leaves it, the writer clears it once it is old enough to be no one's.
TEST(IndexWriter, TemporaryFilesLeftByACrashGoWhenAWriterOpens) {
  TempDir tmp;
  ASSERT_TRUE(Index::open_or_create(open_dir(tmp.path()), WriterFixture::schema()).has_value());
  const auto old = fs::file_time_type::clock::now() - MmapDirectory::kStaleTempAge - std::chrono::minutes(1);
  sevrik::testing::write_file(tmp.path() / ".tmpAb3dE9", "partial");
  fs::last_write_time(tmp.path() / ".tmpAb3dE9", old);
  sevrik::testing::write_file(tmp.path() / ".tmpXyZ012", "a write in progress");
  auto index = Index::open_or_create(open_dir(tmp.path()), WriterFixture::schema());
  ASSERT_TRUE(index.has_value());
  EXPECT_TRUE(fs::exists(tmp.path() / ".tmpAb3dE9"));
  auto writer = index->writer(52'428'800);
  ASSERT_TRUE(writer.has_value()) << writer.error().to_string();
  EXPECT_FALSE(fs::exists(tmp.path() / ".tmpAb3dE9"));
  EXPECT_TRUE(fs::exists(tmp.path() / ".tmpXyZ012"));
}

TEST(IndexWriter, RollbackForgetsWhatWasNotCommitted) {
  RamDirectory dir;
  auto index = Index::open_or_create(dir, WriterFixture::schema());
  ASSERT_TRUE(index.has_value());
  auto writer = index->writer_with_budget({1, 15'000'000});
  ASSERT_TRUE(writer.has_value());
  for (uint64_t i = 0; i < 10; ++i) ASSERT_TRUE(writer->add_document(WriterFixture::doc("kept", i)));
  ASSERT_EQ(*writer->commit(), 11u);
  for (uint64_t i = 0; i < 7; ++i) ASSERT_TRUE(writer->add_document(WriterFixture::doc("lost", i)));
  auto rolled = writer->rollback();
  ASSERT_TRUE(rolled.has_value()) << rolled.error().to_string();
  EXPECT_EQ(*rolled, 11u);
  // The replacement numbers on from the last commit.
  EXPECT_EQ(*writer->add_document(WriterFixture::doc("after", 0)), 11u);
  ASSERT_EQ(*writer->commit(), 13u);
  auto counts = WriterFixture::count(dir);
  ASSERT_TRUE(counts.has_value()) << counts.error();
  EXPECT_EQ(*counts, (std::map<std::string, uint32_t>{{"kept", 10}, {"after", 1}}));
}

TEST(IndexWriter, RemoveAllThenAddThenCommit) {
  RamDirectory dir;
  auto index = Index::open_or_create(dir, WriterFixture::schema());
  ASSERT_TRUE(index.has_value());
  {
    auto writer = index->writer_with_budget({1, 15'000'000});
    ASSERT_TRUE(writer.has_value());
    for (uint64_t i = 0; i < 12; ++i) ASSERT_TRUE(writer->add_document(WriterFixture::doc("first", i)));
    ASSERT_EQ(*writer->commit(), 13u);
  }
  auto writer = index->writer_with_budget({2, 15'000'000});
  ASSERT_TRUE(writer.has_value());
  for (uint64_t i = 0; i < 3; ++i) ASSERT_TRUE(writer->add_document(WriterFixture::doc("unsent", i)));
  EXPECT_EQ(writer->remove_all_documents(), 13u);
  for (uint64_t i = 0; i < 4; ++i) EXPECT_EQ(*writer->add_document(WriterFixture::doc("second", i)), 13 + i);
  ASSERT_TRUE(writer->commit().has_value());
  auto counts = WriterFixture::count(dir);
  ASSERT_TRUE(counts.has_value()) << counts.error();
  // Documents still on their way to a segment survive the removal.
  EXPECT_EQ(*counts, (std::map<std::string, uint32_t>{{"unsent", 3}, {"second", 4}}));
  // The files of the removed segments were collected.
  auto metas = Index::open(dir)->load_metas();
  std::set<fs::path> living{"meta.json"};
  for (const auto& meta : metas->segments) {
    auto files = meta.list_files();
    living.insert(files.begin(), files.end());
  }
  for (const auto& path : ManagedDirectory::wrap(dir.box_clone())->list_managed_files()) {
    EXPECT_TRUE(living.contains(path)) << path;
  }
}

TEST(IndexWriter, FewHundredDocumentsReadBackTermByTerm) {
  TempDir tmp;
  std::map<std::string, uint32_t> expected;
  {
    auto index = Index::open_or_create(open_dir(tmp.path()), WriterFixture::schema());
    ASSERT_TRUE(index.has_value());
    auto writer = index->writer_with_budget({3, 15'000'000});
    ASSERT_TRUE(writer.has_value());
    for (uint64_t i = 0; i < 400; ++i) {
      for (const auto& word : WriterFixture::words(i)) ++expected[word];
      ++expected["bulk"];
      ASSERT_TRUE(writer->add_document(WriterFixture::doc("bulk", i)));
    }
    auto committed = writer->commit();
    ASSERT_TRUE(committed.has_value()) << committed.error().to_string();
    EXPECT_GT(*committed, 400u);
  }
  auto dir = open_dir(tmp.path());
  auto terms = WriterFixture::doc_freqs(dir);
  ASSERT_TRUE(terms.has_value()) << terms.error();
  EXPECT_EQ(*terms, expected);
  auto metas = Index::open(dir)->load_metas();
  uint32_t docs = 0;
  for (size_t i = 0; i < metas->segments.size(); ++i) {
    docs += metas->segments[i].max_doc();
    if (i > 0) EXPECT_GE(metas->segments[i - 1].max_doc(), metas->segments[i].max_doc());
  }
  EXPECT_EQ(docs, 400u);
}

// A document of 2,000 words no other document has: each takes a good share of a
// segment writer's memory.
SevrikDocument wide_doc(uint64_t n) {
  const Schema schema = WriterFixture::schema();
  std::string body;
  for (int k = 0; k < 2000; ++k) body += "w" + std::to_string(n) + "x" + std::to_string(k) + " ";
  SevrikDocument doc;
  doc.add_text(*schema.get_field("tag"), "wide");
  doc.add_text(*schema.get_field("body"), body);
  return doc;
}

// The worker flushes its segment after the first batch that leaves the segment writer's
// memory at or above the budget less the margin: a segment writer of the same budget fed
// the same documents shows after which document that is.
TEST(IndexWriter, ASegmentIsFlushedOnceItsMemoryReachesTheBudgetLessTheMargin) {
  constexpr uint64_t kBudget = 15'000'000;
  uint32_t flush_after = 0;
  {
    RamDirectory scratch;
    auto index = Index::open_or_create(scratch, WriterFixture::schema());
    ASSERT_TRUE(index.has_value());
    auto probe = SegmentWriter::for_segment(kBudget, index->new_segment());
    ASSERT_TRUE(probe.has_value()) << probe.error().to_string();
    for (uint64_t n = 0; flush_after == 0; ++n) {
      ASSERT_LT(n, 10'000u) << "the documents never fill the budget";
      ASSERT_TRUE(probe->add_document(AddOperation{n, wide_doc(n)}).has_value());
      if (probe->mem_usage() >= kBudget - IndexWriter::kMarginBytes) flush_after = probe->max_doc();
    }
  }
  ASSERT_GT(flush_after, 3u);

  testing::LogCapture log;
  RamDirectory dir;
  {
    auto index = Index::open_or_create(dir, WriterFixture::schema());
    ASSERT_TRUE(index.has_value());
    auto writer = index->writer_with_budget({1, kBudget});
    ASSERT_TRUE(writer.has_value()) << writer.error().to_string();
    for (uint64_t n = 0; n < flush_after + 3; ++n) ASSERT_TRUE(writer->add_document(wide_doc(n)).has_value());
    auto committed = writer->commit();
    ASSERT_TRUE(committed.has_value()) << committed.error().to_string();
  }
  auto metas = Index::open(dir)->load_metas();
  ASSERT_TRUE(metas.has_value());
  std::vector<uint32_t> sizes;
  for (const auto& meta : metas->segments) sizes.push_back(meta.max_doc());
  EXPECT_EQ(sizes, (std::vector<uint32_t>{flush_after, 3}));
  std::vector<std::string> flushes;
  for (const std::string& m : log.messages(log::Level::Info, "sevrik::indexer::index_writer")) {
    if (m.starts_with("Buffer limit reached")) flushes.push_back(m);
  }
  EXPECT_EQ(flushes, std::vector<std::string>{"Buffer limit reached, flushing segment with maxdoc=" +
                                              std::to_string(flush_after) + "."});
}

TEST(IndexWriter, WorkerIoErrorKillsTheWriterNotTheProcess) {
  FaultyDirectory dir;
  auto index = Index::open_or_create(dir, WriterFixture::schema());
  ASSERT_TRUE(index.has_value());
  auto writer = index->writer_with_budget({1, 15'000'000});
  ASSERT_TRUE(writer.has_value());
  dir.fail_nth(FaultyDirectory::Op::OpenWrite, 1, true);
  ASSERT_TRUE(writer->add_document(WriterFixture::doc("doomed", 0)));
  // The worker fails on its first segment; once it has, additions are refused.
  auto prepared = writer->prepare_commit();
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error().kind(), SevrikError::Kind::OpenWriteError) << prepared.error().to_string();
  auto refused = writer->add_document(WriterFixture::doc("doomed", 1));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(),
            "An error occurred in a thread: 'An index writer was killed.. A worker thread encountered an error "
            "(io::Error most likely) or panicked.'");
  dir.clear_faults();
  ASSERT_EQ(*writer->rollback(), 0u);
  ASSERT_TRUE(writer->add_document(WriterFixture::doc("fine", 0)));
  ASSERT_TRUE(writer->commit().has_value());
  auto counts = WriterFixture::count(dir);
  ASSERT_TRUE(counts.has_value()) << counts.error();
  EXPECT_EQ(*counts, (std::map<std::string, uint32_t>{{"fine", 1}}));
}

// A fast text or bytes value longer than the columnar writer takes refuses its one document:
// the documents around it in the same batch and segment are committed, the refusal is
// reported with the document's opstamp, and the writer goes on taking documents.
TEST(IndexWriter, AnOversizedFastValueRefusesItsDocumentOnly) {
  SchemaBuilder b;
  (void)b.add_text_field("tag", RAW_STRING | STORED_FLAG);
  (void)b.add_text_field("body", TOKENIZED_TEXT | STORED_FLAG);
  TextOptions fast_label = STORED_FLAG;
  fast_label.fast = FastFieldTextOptions::flag(true);
  const Field label = *b.add_text_field("label", fast_label);
  const Field blob = *b.add_field(FieldEntry("blob", FieldType::bytes(BytesOptions{.fast = true})));
  const Schema schema = std::move(b).build();
  const Field tag = *schema.get_field("tag");
  const Field body = *schema.get_field("body");

  struct Case {
    std::string tag;
    size_t label_bytes;  // 0: no label
    size_t blob_bytes;   // 0: no blob
    bool refused;
  };
  const std::vector<Case> cases = {
      {"before", 5, 0, false},
      {"long-label", 65'536, 0, true},
      {"longest-label", 65'535, 0, false},
      {"long-blob", 0, 70'000, true},
      {"longest-blob", 3, 65'535, false},
      {"after", 0, 2, false},
  };
  RamDirectory dir;
  auto index = Index::open_or_create(dir, schema);
  ASSERT_TRUE(index.has_value());
  auto writer = index->writer_with_budget({1, 15'000'000});
  ASSERT_TRUE(writer.has_value());
  testing::LogCapture log;
  std::map<std::string, uint32_t> want;
  std::vector<uint64_t> refused_opstamps;
  std::vector<std::string> want_log;
  for (const Case& c : cases) {
    SevrikDocument d;
    d.add_text(tag, c.tag);
    d.add_text(body, "words of " + c.tag);
    if (c.label_bytes > 0) d.add_text(label, std::string(c.label_bytes, 'l'));
    if (c.blob_bytes > 0) d.add_bytes(blob, std::vector<uint8_t>(c.blob_bytes, 7));
    auto opstamp = writer->add_document(std::move(d));
    ASSERT_TRUE(opstamp.has_value()) << opstamp.error().to_string();
    if (c.refused) {
      refused_opstamps.push_back(*opstamp);
      want_log.push_back("Document with opstamp " + std::to_string(*opstamp) + " was refused: An IO error occurred: 'fast value of " +
                         std::to_string(std::max(c.label_bytes, c.blob_bytes)) + " bytes is longer than 65535 bytes'");
    } else {
      want[c.tag] = 1;
    }
  }
  ASSERT_TRUE(writer->commit().has_value());
  auto counts = WriterFixture::count(dir);
  ASSERT_TRUE(counts.has_value()) << counts.error();
  EXPECT_EQ(*counts, want);
  std::vector<uint64_t> reported;
  for (const RefusedDocument& r : writer->refused_documents()) {
    reported.push_back(r.opstamp);
    EXPECT_EQ(r.error.kind(), SevrikError::Kind::IoError);
  }
  EXPECT_EQ(reported, refused_opstamps);
  EXPECT_EQ(log.messages(log::Level::Error, "sevrik::indexer::index_writer"), want_log);

  // The stored documents line up with the indexed ones.
  std::vector<std::string> want_stored;
  for (const auto& [t, n] : want) want_stored.push_back(t + "|words of " + t);
  auto stored = WriterFixture::stored(dir);
  ASSERT_TRUE(stored.has_value()) << stored.error();
  EXPECT_EQ(*stored, want_stored);

  // The writer is still working: a later document and commit go through.
  SevrikDocument later;
  later.add_text(tag, "later");
  ASSERT_TRUE(writer->add_document(std::move(later)).has_value());
  ASSERT_TRUE(writer->commit().has_value());
  counts = WriterFixture::count(dir);
  ASSERT_TRUE(counts.has_value()) << counts.error();
  want["later"] = 1;
  EXPECT_EQ(*counts, want);
}

}  // namespace
}  // namespace sevrik
