// The index reader over a real folder: reloading on commit through the meta.json watcher,
// keeping the previous searcher when a reload fails, the manual policy and reload.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "../log_capture.h"
#include "reader_fixture.h"

namespace sevrik {
namespace {

using testing::DocsIndex;
using testing::LogCapture;
using testing::num_docs;
using testing::wait_until;

constexpr std::string_view kReloadFailed = "Error while loading searcher after commit was detected. ";

// Replaces meta.json with text that is UTF-8 but not index metadata, as a crash of a
// foreign writer could leave it.
void corrupt_meta(const DocsIndex& docs) {
  const auto tmp = docs.folder.path() / "meta.json.tmp";
  std::ofstream(tmp) << "{ not metadata";
  std::filesystem::rename(tmp, docs.folder.path() / "meta.json");
}

TEST(IndexReader, ReloadsOnCommitAndEarlierSearchersKeepTheirSnapshot) {
  DocsIndex docs;
  docs.commit({{"Alpha", "a.md", "first page"}});
  auto reader = docs.index.reader();
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  const Searcher before = reader->searcher();
  EXPECT_EQ(num_docs(before), 1u);

  docs.commit({{"Beta", "b.md", "second page"}});
  ASSERT_TRUE(wait_until([&] { return num_docs(reader->searcher()) == 2; }));
  const Searcher after = reader->searcher();
  EXPECT_EQ(after.segment_readers().size(), 2u);
  EXPECT_GT(after.generation().generation_id, before.generation().generation_id);
  // The earlier snapshot is unchanged and still readable.
  EXPECT_EQ(num_docs(before), 1u);
  auto old_doc = before.doc({0, 0});
  ASSERT_TRUE(old_doc.has_value()) << old_doc.error().to_string();
  EXPECT_EQ(*old_doc->get_first(docs.title)->as_str(), "Alpha");
}

TEST(IndexReader, AFailedReloadIsLoggedAndTheOldSearcherStays) {
  LogCapture log;
  DocsIndex docs;
  docs.commit({{"Alpha", "a.md", "first page"}});
  auto reader = docs.index.reader();
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  const auto segments = reader->searcher().generation().segments;

  corrupt_meta(docs);
  ASSERT_TRUE(wait_until([&] {
    const auto errors = log.messages(log::Level::Error, "sevrik::reader");
    return std::any_of(errors.begin(), errors.end(), [](const std::string& m) { return m.starts_with(kReloadFailed); });
  }));
  for (const std::string& m : log.messages(log::Level::Error, "sevrik::reader")) {
    EXPECT_TRUE(m.starts_with(kReloadFailed)) << m;
    EXPECT_NE(m.find("DataCorruption"), std::string::npos) << m;
  }
  const Searcher current = reader->searcher();
  EXPECT_EQ(current.generation().segments, segments);
  EXPECT_EQ(num_docs(current), 1u);
  EXPECT_TRUE(current.doc({0, 0}).has_value());
}

TEST(IndexReader, ManualReaderChangesOnlyOnReload) {
  DocsIndex docs;
  docs.commit({{"Alpha", "a.md", "first page"}});
  auto reader = docs.index.reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  EXPECT_EQ(num_docs(reader->searcher()), 1u);

  docs.commit({{"Beta", "b.md", "second page"}});
  // Wait until the folder's watcher has seen the new meta.json (a subscriber of our own):
  // an on-commit reader would have reloaded by then; this one must not.
  std::atomic<bool> seen{false};
  auto subscription = docs.index.directory().watch([&] { seen = true; });
  ASSERT_TRUE(subscription.has_value());
  ASSERT_TRUE(wait_until([&] { return seen.load(); }));
  EXPECT_EQ(num_docs(reader->searcher()), 1u);

  ASSERT_TRUE(reader->reload().has_value());
  EXPECT_EQ(num_docs(reader->searcher()), 2u);

  // A failed manual reload returns its error and keeps the searcher.
  const auto generation = reader->searcher().generation().generation_id;
  corrupt_meta(docs);
  auto failed = reader->reload();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), SevrikError::Kind::DataCorruption);
  EXPECT_EQ(reader->searcher().generation().generation_id, generation);
  EXPECT_EQ(num_docs(reader->searcher()), 2u);
}

TEST(IndexReader, AnIndexWithoutSegmentsGivesAnEmptySearcher) {
  DocsIndex docs;
  auto reader = docs.index.reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  const Searcher searcher = reader->searcher();
  EXPECT_TRUE(searcher.segment_readers().empty());
  EXPECT_EQ(*searcher.doc_freq(Term::from_field_text(docs.content, "page")), 0u);
  EXPECT_EQ(*searcher.total_num_docs(), 0u);
  const TermWeight weight(Term::from_field_text(docs.content, "page"), IndexRecordOption::Freq,
                          Bm25Weight::for_one_term(0, 1, 1.0f), true);
  auto hits = searcher.search(weight, TopDocs::with_limit(15));
  ASSERT_TRUE(hits.has_value());
  EXPECT_TRUE(hits->empty());
}

}  // namespace
}  // namespace sevrik
