// Merges run by the segment updater: the log merge policy's defaults turn eight small
// commits into one segment, published under the last commit's opstamp and payload, with
// the same documents and document frequencies; deletes queued before a merge are applied
// by it; a merge whose writing fails is cancelled with a logged warning and leaves the
// committed segments in place, and a later commit merges them after all.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "directory/faulty_directory.h"
#include "directory/ram_directory.h"
#include "index/segment.h"
#include "indexer/index_writer.h"
#include "indexer/segment_updater.h"
#include "indexer/segment_writer.h"
#include "query/term_weight.h"
#include "tests/indexer/writer_fixture.h"
#include "tests/log_capture.h"

namespace sevrik {
namespace {

using Op = FaultyDirectory::Op;
using Counts = std::map<std::string, uint32_t>;

constexpr uint64_t kDocsPerCommit = 3;
constexpr WriterBudget kOneWorker{1, 15'000'000};

// Commits `commits` times kDocsPerCommit documents (tag "c<k>") through `writer`; each
// commit makes one segment. The expected doc freqs are added to `expected`.
void commit_batches(IndexWriter& writer, uint64_t first, uint64_t commits, Counts& expected) {
  for (uint64_t k = first; k < first + commits; ++k) {
    const std::string tag = "c" + std::to_string(k);
    for (uint64_t i = 0; i < kDocsPerCommit; ++i) {
      const uint64_t n = k * kDocsPerCommit + i;
      for (const auto& w : WriterFixture::words(n)) ++expected[w];
      ++expected[tag];
      ASSERT_TRUE(writer.add_document(WriterFixture::doc(tag, n)));
    }
    auto committed = writer.commit();
    ASSERT_TRUE(committed.has_value()) << committed.error().to_string();
  }
}

// Managed files the last commit does not name (meta.json aside): none once garbage has
// been collected.
std::set<std::filesystem::path> unreferenced_files(const Directory& dir) {
  std::set<std::filesystem::path> living{"meta.json"};
  auto metas = Index::open(dir)->load_metas();
  for (const auto& meta : metas->segments) {
    auto files = meta.list_files();
    living.insert(files.begin(), files.end());
  }
  auto managed = ManagedDirectory::wrap(dir.box_clone());
  EXPECT_TRUE(managed.has_value());
  std::set<std::filesystem::path> out;
  for (const auto& p : managed->list_managed_files()) {
    if (!living.contains(p)) out.insert(p);
  }
  return out;
}

TEST(WriterMerge, EightSmallCommitsMergeIntoOneSegmentThatKeepsTheOpstamp) {
  RamDirectory dir;
  auto index = Index::open_or_create(dir, WriterFixture::schema());
  ASSERT_TRUE(index.has_value());
  auto writer = index->writer_with_budget(kOneWorker);
  ASSERT_TRUE(writer.has_value());
  Counts expected;
  commit_batches(*writer, 0, 7, expected);
  writer->segment_updater().wait_for_idle();
  // Seven segments are one level short of the policy's eight: nothing merged.
  EXPECT_EQ(Index::open(dir)->load_metas()->segments.size(), 7u);
  auto before = WriterFixture::stored(dir);
  ASSERT_TRUE(before.has_value()) << before.error();

  for (uint64_t i = 0; i < kDocsPerCommit; ++i) {
    const uint64_t n = 7 * kDocsPerCommit + i;
    for (const auto& w : WriterFixture::words(n)) ++expected[w];
    ++expected["c7"];
    ASSERT_TRUE(writer->add_document(WriterFixture::doc("c7", n)));
  }
  auto prepared = writer->prepare_commit();
  ASSERT_TRUE(prepared.has_value());
  prepared->set_payload("eighth");
  auto committed = std::move(*prepared).commit();
  ASSERT_TRUE(committed.has_value()) << committed.error().to_string();
  // The documents of the eight commits, as stored() writes them. They are not read back here:
  // the commit has started the merge, whose clean-up deletes the eight segments' files, and a
  // reader of its own on the directory does not keep them alive.
  std::vector<std::string> eight = *before;
  for (uint64_t i = 0; i < kDocsPerCommit; ++i) eight.push_back("c7|" + WriterFixture::body(7 * kDocsPerCommit + i));
  std::sort(eight.begin(), eight.end());
  writer->segment_updater().wait_for_idle();

  auto metas = Index::open(dir)->load_metas();
  ASSERT_TRUE(metas.has_value());
  ASSERT_EQ(metas->segments.size(), 1u);
  EXPECT_EQ(metas->segments[0].max_doc(), 8 * kDocsPerCommit);
  EXPECT_EQ(metas->opstamp, *committed);
  EXPECT_EQ(metas->payload, std::optional<std::string>("eighth"));
  EXPECT_EQ(writer->segment_updater().load_meta()->opstamp, *committed);

  auto terms = WriterFixture::doc_freqs(dir);
  ASSERT_TRUE(terms.has_value()) << terms.error();
  EXPECT_EQ(*terms, expected);
  auto after = WriterFixture::stored(dir);
  ASSERT_TRUE(after.has_value()) << after.error();
  EXPECT_EQ(*after, eight);
  EXPECT_EQ(after->size(), before->size() + kDocsPerCommit);
  // The eight merged segments' files were collected.
  EXPECT_TRUE(unreferenced_files(dir).empty());

  // The writer goes on: the next commit adds a segment beside the merged one.
  commit_batches(*writer, 8, 1, expected);
  EXPECT_EQ(Index::open(dir)->load_metas()->segments.size(), 2u);
  EXPECT_EQ(*WriterFixture::doc_freqs(dir), expected);
}

// Deletes the documents whose body holds `word`, as a delete by term does.
DeleteOperation delete_word(const Schema& schema, uint64_t opstamp, std::string_view word) {
  auto weight = std::make_shared<TermWeight>(Term::from_field_text(*schema.get_field("body"), word),
                                             IndexRecordOption::Basic,
                                             Bm25Weight(Explanation("<no score>", 1.0f), 1.0f), false);
  return DeleteOperation{.opstamp = opstamp, .target = std::move(weight)};
}

TEST(WriterMerge, AMergeAppliesTheDeletesQueuedBeforeIt) {
  RamDirectory dir;
  auto index = Index::open_or_create(dir, WriterFixture::schema());
  ASSERT_TRUE(index.has_value());
  Stamper stamper(0);
  DeleteQueue queue;
  const DeleteCursor start = queue.cursor();
  auto updater = SegmentUpdater::create(*index, stamper, start);
  ASSERT_TRUE(updater.has_value()) << updater.error().to_string();

  // Eight segments of five documents, written as a worker writes them; "gamma" (every
  // fourth document) is deleted before the eighth reaches the updater, whose merge of the
  // eight uncommitted segments then applies the delete.
  Counts expected;
  uint64_t n = 0;
  for (int s = 0; s < 8; ++s) {
    Segment segment = index->new_segment();
    auto w = SegmentWriter::for_segment(15'000'000, segment);
    ASSERT_TRUE(w.has_value());
    for (int i = 0; i < 5; ++i, ++n) {
      const auto words = WriterFixture::words(n);
      const bool deleted = std::find(words.begin(), words.end(), "gamma") != words.end();
      if (!deleted) {
        for (const auto& word : words) ++expected[word];
        ++expected["s"];
      }
      ASSERT_TRUE(w->add_document({stamper.stamp(), WriterFixture::doc("s", n)}));
    }
    ASSERT_TRUE(std::move(*w).finalize().has_value());
    if (s == 7) queue.push(delete_word(index->schema(), stamper.stamp(), "gamma"));
    SegmentMeta meta = segment.with_max_doc(5)->meta();
    meta.untrack_temp_docstore();
    ASSERT_TRUE(updater->schedule_add_segment(SegmentEntry(meta, start, std::nullopt)).wait().has_value());
  }
  updater->wait_for_idle();
  auto committed = updater->schedule_commit(stamper.stamp(), std::nullopt).wait();
  ASSERT_TRUE(committed.has_value()) << committed.error().to_string();

  auto metas = Index::open(dir)->load_metas();
  ASSERT_EQ(metas->segments.size(), 1u);
  EXPECT_EQ(metas->segments[0].max_doc(), expected["s"]);
  EXPECT_EQ(metas->segments[0].num_deleted_docs(), 0u);
  auto terms = WriterFixture::doc_freqs(dir);
  ASSERT_TRUE(terms.has_value()) << terms.error();
  EXPECT_FALSE(terms->contains("gamma"));
  EXPECT_EQ(*terms, expected);
  auto stored = WriterFixture::stored(dir);
  ASSERT_TRUE(stored.has_value()) << stored.error();
  EXPECT_EQ(stored->size(), expected["s"]);
  updater->kill();
  updater->wait_for_idle();
}

// The operations of each kind a merge of eight committed segments makes (the same set-up
// as the test below, without faults).
std::map<Op, uint64_t> clean_merge_counts() {
  FaultyDirectory dir;
  auto index = Index::open_or_create(dir, WriterFixture::schema());
  auto writer = index->writer_with_budget(kOneWorker);
  Counts expected;
  commit_batches(*writer, 0, 7, expected);
  writer->segment_updater().wait_for_idle();
  for (uint64_t i = 0; i < kDocsPerCommit; ++i) EXPECT_TRUE(writer->add_document(WriterFixture::doc("c7", 21 + i)));
  auto prepared = writer->prepare_commit();
  std::map<Op, uint64_t> before;
  for (Op op : {Op::OpenWrite, Op::Write, Op::FileSync}) before[op] = dir.count(op);
  EXPECT_TRUE(std::move(*prepared).commit().has_value());
  writer->segment_updater().wait_for_idle();
  EXPECT_EQ(Index::open(dir)->load_metas()->segments.size(), 1u);
  std::map<Op, uint64_t> made;
  for (Op op : {Op::OpenWrite, Op::Write, Op::FileSync}) made[op] = dir.count(op) - before[op];
  return made;
}

TEST(WriterMerge, AFailedMergeIsCancelledAndLeavesTheCommittedSegments) {
  const auto counts = clean_merge_counts();
  ASSERT_GT(counts.at(Op::Write), 0u);
  for (Op op : {Op::OpenWrite, Op::Write, Op::FileSync}) {
    // Every point for the rarer operations; a spread of the many writes.
    const uint64_t step = op == Op::Write ? std::max<uint64_t>(1, counts.at(op) / 12) : 1;
    for (uint64_t nth = 1; nth <= counts.at(op); nth += step) {
      SCOPED_TRACE("operation " + std::to_string(static_cast<int>(op)) + " #" + std::to_string(nth));
      testing::LogCapture logs;
      FaultyDirectory dir;
      auto index = Index::open_or_create(dir, WriterFixture::schema());
      ASSERT_TRUE(index.has_value());
      auto writer = index->writer_with_budget(kOneWorker);
      ASSERT_TRUE(writer.has_value());
      Counts expected;
      commit_batches(*writer, 0, 7, expected);
      writer->segment_updater().wait_for_idle();
      for (uint64_t i = 0; i < kDocsPerCommit; ++i) {
        const uint64_t n = 21 + i;
        for (const auto& w : WriterFixture::words(n)) ++expected[w];
        ++expected["c7"];
        ASSERT_TRUE(writer->add_document(WriterFixture::doc("c7", n)));
      }
      auto prepared = writer->prepare_commit();
      ASSERT_TRUE(prepared.has_value());
      // The commit itself writes only meta.json (an atomic write): these faults hit the merge.
      dir.fail_nth(op, nth, true);
      auto committed = std::move(*prepared).commit();
      ASSERT_TRUE(committed.has_value()) << committed.error().to_string();
      writer->segment_updater().wait_for_idle();
      dir.clear_faults();

      bool cancelled = false;
      for (const auto& m : logs.messages(log::Level::Warn, "sevrik::indexer::segment_updater")) {
        cancelled = cancelled || m.starts_with("Merge of [");
      }
      EXPECT_TRUE(cancelled);
      auto metas = Index::open(dir)->load_metas();
      ASSERT_TRUE(metas.has_value());
      EXPECT_EQ(metas->segments.size(), 8u);
      EXPECT_EQ(metas->opstamp, *committed);
      auto terms = WriterFixture::doc_freqs(dir);
      ASSERT_TRUE(terms.has_value()) << terms.error();
      EXPECT_EQ(*terms, expected);

      // The segments stay mergeable: the next commit merges them and collects the
      // partial files of the cancelled merge.
      ASSERT_TRUE(writer->commit().has_value());
      writer->segment_updater().wait_for_idle();
      EXPECT_EQ(Index::open(dir)->load_metas()->segments.size(), 1u);
      EXPECT_EQ(*WriterFixture::doc_freqs(dir), expected);
      EXPECT_TRUE(unreferenced_files(dir).empty());
    }
  }
}

}  // namespace
}  // namespace sevrik
