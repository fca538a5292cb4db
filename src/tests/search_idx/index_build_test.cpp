// The index build from a checkout's Markdown files: which files become documents, their
// three texts, the rebuild, the records, and the walk staying inside the checkout.

#include "search_idx/index_build.h"
#include "search_idx/index_store.h"
#include "base/logger.h"
#include "search_idx_fixture.h"
#include "stored_docs.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include "directory/faulty_directory.h"
#include "indexer/index_writer.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace si = tovrin_zaza_lib::search_idx;
namespace lg = tovrin_zaza_lib::log;
using listing_test::TempDir;
using listing_test::write_file;
using search_idx_test::has_record_starting;
using search_idx_test::module_records;
using search_idx_test::StoredDoc;
using search_idx_test::stored_documents;

// Each test gets its own tree: a checkout, its index, and a directory outside the checkout for the
// escape cases. Builds and reads each open the index again from disk, so docs() shows what was
// committed, not state held by an earlier handle.
class IndexBuildTest : public ::testing::Test {
 protected:
  fs::path root() const { return tmp_.path() / "docs_repos" / "r1"; }
  fs::path index_dir() const { return tmp_.path() / "docs_indices" / "r1"; }
  fs::path outside() const { return tmp_.path() / "outside"; }

  sevrik::Index open_index() {
    auto index = si::open_or_create_index(index_dir());
    EXPECT_TRUE(index) << index.error().to_string();
    return *index;
  }
  // The start is passed separately from the root because the walk begins at one while stored paths
  // are relative to the other.
  std::expected<uint64_t, si::IndexingError> build(const fs::path& start) {
    return si::perform_indexing_internal(open_index(), root(), start);
  }
  std::vector<StoredDoc> docs() { return stored_documents(open_index()); }

  TempDir tmp_;
};

TEST_F(IndexBuildTest, OneDocumentPerMarkdownFileOfTheTree) {
  write_file(root() / "README.MD", "# Read Me\n\nHello *world*.\n");
  write_file(root() / "a.Md", "plain text only\n");
  // The level-one heading comes second here, yet the title must be "Guide" and not "Setup"; the
  // code block's text is expected in the content.
  write_file(root() / "guide.mdx", "## Setup\n\n# Guide\n\n```sh\nmake install\n```\n");
  write_file(root() / "sub" / "deep.md", "# Deep\n");
  write_file(root() / "empty.md", "");
  // Covers near misses in the extension and dot names at every position: the file itself, its
  // directory, and a directory further down.
  for (const char* ignored : {"notes.markdown", "README", "a.md.txt", ".hidden/x.md", ".x.md", ".git/HEAD.md",
                              "sub/.cache/y.md"}) {
    write_file(root() / ignored, "# Ignored\n");
  }
  // The bytes 0xff and 0xfe cannot occur in UTF-8, so this file must be skipped with a warning
  // while the run goes on.
  write_file(root() / "bad.md", std::string("# Bad \xff\xfe\n"));
  write_file(outside() / "secret.md", "# Secret\n");
  // Both of these links lead out of the checkout, one as a directory and one as a file, so neither
  // may bring secret.md into the index.
  fs::create_directory_symlink(outside(), root() / "linkdir");
  fs::create_symlink(outside() / "secret.md", root() / "link_out.md");
  // A link whose target stays inside is indexed under its own name, so deep.md's text appears
  // twice in the expected list.
  fs::create_symlink("sub/deep.md", root() / "link_in.md");
  fs::create_symlink("nowhere.md", root() / "dangling.md");
  // A directory with a Markdown name must not be taken for a document.
  fs::create_directory(root() / "dir.md");

  lg::ScopedCapture capture;
  auto count = build(root());
  // Records are taken before docs() opens the index again, so records.back() below is the last one
  // of the build itself.
  const auto records = module_records(capture);
  ASSERT_TRUE(count) << count.error().to_string();
  // Six counts the documents added; bad.md was visited but is not included.
  EXPECT_EQ(*count, 6u);
  // A file without a heading takes its name without the extension as title. Inline markup leaves
  // spaces behind, hence the double space before "world" and the one before the full stop.
  const std::vector<StoredDoc> expected = {
      {"Read Me", "README.MD", "Read Me Hello  world ."},
      {"a", "a.Md", "plain text only"},
      {"empty", "empty.md", ""},
      {"Guide", "guide.mdx", "Setup Guide make install"},
      {"Deep", "link_in.md", "Deep"},
      {"Deep", "sub/deep.md", "Deep"},
  };
  EXPECT_EQ(docs(), expected);
  EXPECT_TRUE(has_record_starting(records, "INFO  tovrin_zaza_lib::search_idx] Deleting all existing documents from index..."));
  EXPECT_TRUE(has_record_starting(records, "WARN  tovrin_zaza_lib::search_idx] Failed to read file " +
                                               (root() / "bad.md").string() + ": stream did not contain valid UTF-8"));
  EXPECT_TRUE(has_record_starting(records, "DEBUG tovrin_zaza_lib::search_idx] Committing indexing changes..."));
  EXPECT_TRUE(has_record_starting(records, "INFO  tovrin_zaza_lib::search_idx] Indexing commit successful (opstamp: "));
  EXPECT_NE(records.back().find("), 6 files indexed."), std::string::npos) << records.back();
}

TEST_F(IndexBuildTest, ARebuildReplacesEveryDocument) {
  write_file(root() / "a.md", "# A\n");
  write_file(root() / "b.md", "# B\n");
  // A failed build turns into 99 here, which matches no expected count; with 0 as the fallback a
  // failure could pass for an empty run.
  ASSERT_EQ(build(root()).value_or(99), 2u);
  fs::remove(root() / "a.md");
  write_file(root() / "b.md", "# B two\n");
  ASSERT_EQ(build(root()).value_or(99), 1u);
  // Both the removed file's document and the old text of b.md have to be gone, so the rebuild
  // neither merges nor appends.
  EXPECT_EQ(docs(), (std::vector<StoredDoc>{{"B two", "b.md", "B two"}}));
  // No Markdown left: the index is committed empty.
  fs::remove(root() / "b.md");
  ASSERT_EQ(build(root()).value_or(99), 0u);
  EXPECT_TRUE(docs().empty());
}

TEST_F(IndexBuildTest, AStartDirectoryLimitsTheWalkAndPathsStayRelativeToTheRoot) {
  write_file(root() / "top.md", "# Top\n");
  write_file(root() / "docs" / "guide" / "install.md", "# Install\n");
  ASSERT_EQ(build(root() / "docs").value_or(99), 1u);
  // The stored path keeps the "docs/" prefix although the walk started below it, so paths mean the
  // same whatever the start was.
  EXPECT_EQ(docs(), (std::vector<StoredDoc>{{"Install", "docs/guide/install.md", "Install"}}));
}

TEST_F(IndexBuildTest, ADotNamedStartIndexesNothingButCommits) {
  write_file(root() / "a.md", "# A\n");
  write_file(root() / ".docs" / "b.md", "# B\n");
  ASSERT_EQ(build(root()).value_or(99), 1u);
  // The dot rule applies to the start directory as well. The run still deletes and commits, which
  // is why a.md from the first build is gone afterwards.
  ASSERT_EQ(build(root() / ".docs").value_or(99), 0u);
  EXPECT_TRUE(docs().empty());
}

// The start is judged by where it really leads, not by how its path is spelled. Refusal must come
// before the old documents are deleted, so the first build's document is looked up again after the
// error.
TEST_F(IndexBuildTest, AStartReachedThroughALinkOutOfTheCheckoutIsRefused) {
  write_file(root() / "a.md", "# A\n");
  ASSERT_EQ(build(root()).value_or(99), 1u);
  write_file(outside() / "secret.md", "# Secret\n");
  fs::create_directory_symlink(outside(), root() / "docs");
  auto refused = build(root() / "docs");
  ASSERT_FALSE(refused);
  // The message shows the path as it was given, not the link's target.
  EXPECT_EQ(refused.error().to_string(),
            "Specified relative start directory not found: " + (root() / "docs").string());
  // The index was not touched.
  EXPECT_EQ(docs(), (std::vector<StoredDoc>{{"A", "a.md", "A"}}));
  // A start that climbs out with ".." is refused the same way.
  EXPECT_FALSE(build(root() / ".." / ".." / "outside"));
  // A link to a directory inside the checkout is a fine start.
  write_file(root() / "real" / "in.md", "# In\n");
  fs::create_directory_symlink(root() / "real", root() / "alias");
  // The stored path is "alias/in.md", not "real/in.md": the link is resolved for the containment
  // check but not for the name. The document for a.md disappears because this start replaces the
  // whole index.
  ASSERT_EQ(build(root() / "alias").value_or(99), 1u);
  EXPECT_EQ(docs(), (std::vector<StoredDoc>{{"In", "alias/in.md", "In"}}));
}

TEST_F(IndexBuildTest, FilesOverTheBoundAreSkippedWithAWarning) {
  write_file(root() / "small.md", "# Small\n");
  // 16 << 20 is 16777216, so this file is exactly one byte over the bound and both numbers appear
  // in the warning.
  listing_test::write_sized(root() / "huge.md", (16u << 20) + 1);
  lg::ScopedCapture capture;
  ASSERT_EQ(build(root()).value_or(99), 1u);
  EXPECT_TRUE(has_record_starting(module_records(capture),
                                  "WARN  tovrin_zaza_lib::search_idx] Failed to read file " + (root() / "huge.md").string() +
                                      ": file is larger than 16777216 bytes (16777217 bytes)"));
}

TEST_F(IndexBuildTest, ProgressIsRecordedEveryHundredFiles) {
  // 250 files give progress records at 100 and 200; the remaining 50 show only in the total of the
  // commit record.
  for (int i = 0; i < 250; ++i) write_file(root() / ("f" + std::to_string(i) + ".md"), "word\n");
  lg::ScopedCapture capture;
  ASSERT_EQ(build(root()).value_or(0), 250u);
  std::vector<std::string> progress;
  for (const auto& r : module_records(capture)) {
    // The closing bracket in the pattern ties the match to the start of the message, which keeps
    // out the commit record that begins with "Indexing".
    if (r.find("] Indexed ") != std::string::npos) progress.push_back(r);
  }
  EXPECT_EQ(progress, (std::vector<std::string>{"DEBUG tovrin_zaza_lib::search_idx] Indexed 100 files...",
                                                "DEBUG tovrin_zaza_lib::search_idx] Indexed 200 files..."}));
  EXPECT_NE(module_records(capture).back().find("), 250 files indexed."), std::string::npos);
}

TEST_F(IndexBuildTest, ASecondWriterIsRefusedAndTheIndexKeepsItsDocuments) {
  write_file(root() / "a.md", "# A\n");
  ASSERT_EQ(build(root()).value_or(99), 1u);
  sevrik::Index index = open_index();
  // The holder stays in scope until the test ends, so its lock is still held when build asks for a
  // second writer.
  auto holder = index.writer(si::kIndexWriterBudgetBytes);
  ASSERT_TRUE(holder) << holder.error().to_string();
  write_file(root() / "b.md", "# B\n");
  auto refused = build(root());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), si::IndexingError::Kind::Sevrik);
  EXPECT_TRUE(refused.error().to_string().starts_with("Sevrik Error: Failed to acquire Lockfile: "))
      << refused.error().to_string();
  // Reading needs no writer lock, so the index can be inspected while the holder lives; b.md must
  // not have got in.
  EXPECT_EQ(docs().size(), 1u);
}

TEST_F(IndexBuildTest, AFailedCommitIsRolledBackAndThePreviousDocumentsStay) {
  // This index lives in the fault-injecting directory, not in index_dir(), so the fixture's
  // build() and docs() would look at another index and are not used here.
  sevrik::FaultyDirectory directory;
  auto index = sevrik::Index::open_or_create(directory, si::docs_schema());
  ASSERT_TRUE(index) << index.error().to_string();
  write_file(root() / "a.md", "# A\n");
  write_file(root() / "b.md", "# B\n");
  ASSERT_EQ(si::perform_indexing_internal(*index, root(), root()).value_or(99), 2u);
  const auto before = stored_documents(*index);
  ASSERT_EQ(before.size(), 2u);

  fs::remove(root() / "a.md");
  // The fault is set only after the first successful build and hits the write of meta.json, so the
  // second run gets as far as its commit before it fails.
  directory.fail_on(sevrik::FaultyDirectory::Op::AtomicWrite, "meta.json");
  lg::ScopedCapture capture;
  auto failed = si::perform_indexing_internal(*index, root(), root());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), si::IndexingError::Kind::CommitFailed);
  EXPECT_TRUE(failed.error().to_string().starts_with("Commit Failed: ")) << failed.error().to_string();
  EXPECT_TRUE(has_record_starting(module_records(capture),
                                  "ERROR tovrin_zaza_lib::search_idx] Failed to commit indexing changes: "));
  // Faults are cleared before reading, so that the comparison is not disturbed by the injected
  // failure.
  directory.clear_faults();
  EXPECT_EQ(stored_documents(*index), before);
  // The writer lock was released: the next run goes through.
  EXPECT_EQ(si::perform_indexing_internal(*index, root(), root()).value_or(99), 1u);
}

TEST_F(IndexBuildTest, AMissingSchemaFieldEndsTheRunBeforeAnyChange) {
  // An index of another schema, opened by the engine itself (the store would refuse it).
  auto index = search_idx_test::create_index(index_dir(), search_idx_test::title_only_schema());
  ASSERT_TRUE(index) << index.error().to_string();
  write_file(root() / "a.md", "# A\n");
  // The "path" field is looked up by name, and its absence is reported as an indexing failure that
  // names the field.
  auto failed = si::perform_indexing_internal(*index, root(), root());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(),
            "Indexing Failed: Schema error: Path field missing: The field does not exist: 'path'");
}

}  // namespace
