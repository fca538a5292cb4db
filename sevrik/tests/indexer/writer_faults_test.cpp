// Crash and fault tests of "open a writer, add K documents, commit" on the fault-injecting
// directory. The index holds an old commit ("old" documents); the run adds "new" ones.
//
// For every write and sync point of a clean run:
//   - failing that operation makes the run report an error (never success), and the index
//     opens at the old commit or, when the failure came after meta.json was replaced, at
//     the new one; the writer lock is free again once the writer is dropped;
//   - crashing there (that kind of operation fails from then on, then everything not
//     synced is lost) leaves an index that opens at exactly the old or the new commit.
// A ladder of disk capacities gives the same all-or-nothing outcome. On a real folder,
// failing any operation leaves no descriptor open on the index's files once the writer
// is gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "directory/faulty_directory.h"
#include "directory/mmap_directory.h"
#include "indexer/index_writer.h"
#include "tests/directory/test_support.h"
#include "tests/indexer/failing_directory.h"
#include "tests/indexer/writer_fixture.h"

namespace sevrik {
namespace {

using Op = FaultyDirectory::Op;
using Counts = std::map<std::string, uint32_t>;

constexpr uint64_t kOld = 5;
constexpr uint64_t kNew = 7;
const Counts kOldCommit{{"old", kOld}};
const Counts kNewCommit{{"old", kOld}, {"new", kNew}};

// Creates the index in `dir` with the old commit.
void commit_old(const Directory& dir) {
  auto index = Index::open_or_create(dir, WriterFixture::schema());
  ASSERT_TRUE(index.has_value());
  auto writer = index->writer_with_budget({1, 15'000'000});
  ASSERT_TRUE(writer.has_value());
  for (uint64_t i = 0; i < kOld; ++i) EXPECT_TRUE(writer->add_document(WriterFixture::doc("old", i)));
  EXPECT_TRUE(writer->commit().has_value());
}

// A fresh directory holding the old commit.
FaultyDirectory with_old_commit() {
  FaultyDirectory dir;
  commit_old(dir);
  return dir;
}

// Opens a writer, adds the new documents and commits: the first error, or success.
Result<void> run(const Directory& dir) {
  auto index = Index::open(dir);
  if (!index) return fail(index.error());
  auto writer = index->writer_with_budget({1, 15'000'000});
  if (!writer) return fail(writer.error());
  for (uint64_t i = 0; i < kNew; ++i) {
    if (auto r = writer->add_document(WriterFixture::doc("new", i)); !r) return fail(r.error());
  }
  auto committed = writer->commit();
  if (!committed) return fail(committed.error());
  return {};
}

// The operations of each kind one clean run makes.
std::map<Op, uint64_t> clean_run_counts() {
  FaultyDirectory dir = with_old_commit();
  std::map<Op, uint64_t> before;
  const Op kinds[] = {Op::OpenWrite, Op::Write, Op::FileSync, Op::AtomicWrite, Op::Delete, Op::SyncDirectory, Op::Read};
  for (Op op : kinds) before[op] = dir.count(op);
  EXPECT_TRUE(run(dir).has_value());
  std::map<Op, uint64_t> made;
  for (Op op : kinds) made[op] = dir.count(op) - before[op];
  return made;
}

std::string name(Op op) {
  switch (op) {
    case Op::OpenWrite: return "open_write";
    case Op::Write: return "write";
    case Op::FileSync: return "file sync";
    case Op::AtomicWrite: return "atomic write";
    case Op::Delete: return "delete";
    case Op::SyncDirectory: return "directory sync";
    case Op::Read: return "read";
  }
  return "?";
}

// The writer lock is free: a writer can be opened (and dropped again).
bool lock_is_free(const Directory& dir) {
  auto index = Index::open(dir);
  return index && index->writer_with_budget({1, 15'000'000}).has_value();
}

TEST(WriterFaults, EveryFailedOperationIsReportedAndTheIndexStaysWhole) {
  const auto counts = clean_run_counts();
  ASSERT_GT(counts.at(Op::FileSync), 0u);
  for (Op op : {Op::OpenWrite, Op::Write, Op::FileSync, Op::AtomicWrite, Op::SyncDirectory, Op::Delete}) {
    for (uint64_t nth = 1; nth <= counts.at(op); ++nth) {
      SCOPED_TRACE(name(op) + " #" + std::to_string(nth));
      FaultyDirectory dir = with_old_commit();
      dir.fail_nth(op, nth);
      const bool ok = run(dir).has_value();
      dir.clear_faults();
      auto found = WriterFixture::count(dir);
      ASSERT_TRUE(found.has_value()) << found.error();
      if (op == Op::Delete) {
        // Deleting files no commit names is garbage collection: its failures are ignored.
        EXPECT_TRUE(ok);
        EXPECT_EQ(*found, kNewCommit);
      } else if (ok) {
        ADD_FAILURE() << "a failed operation was reported as success";
      } else {
        EXPECT_TRUE(*found == kOldCommit || *found == kNewCommit);
      }
      EXPECT_TRUE(lock_is_free(dir));
    }
  }
}

TEST(WriterFaults, ACrashAtAnyPointOpensAtTheOldOrTheNewCommit) {
  const auto counts = clean_run_counts();
  for (Op op : {Op::OpenWrite, Op::Write, Op::FileSync, Op::AtomicWrite, Op::SyncDirectory}) {
    for (uint64_t nth = 1; nth <= counts.at(op) + 1; ++nth) {
      SCOPED_TRACE("crash at " + name(op) + " #" + std::to_string(nth));
      FaultyDirectory dir = with_old_commit();
      dir.fail_nth(op, nth, true);
      const bool ok = run(dir).has_value();
      dir.crash();
      dir.clear_faults();
      auto found = WriterFixture::count(dir);
      ASSERT_TRUE(found.has_value()) << found.error();
      if (ok) {
        EXPECT_EQ(*found, kNewCommit);
      } else {
        EXPECT_TRUE(*found == kOldCommit || *found == kNewCommit) << found->size();
      }
      // The index takes a writer again and commits.
      EXPECT_TRUE(run(dir).has_value());
    }
  }
}

TEST(WriterFaults, DiskFullLadderIsAllOrNothing) {
  bool some_failed = false;
  bool some_succeeded = false;
  for (uint64_t capacity = 0; capacity <= 100'000'000; capacity = capacity == 0 ? 100 : capacity * 10) {
    SCOPED_TRACE("capacity " + std::to_string(capacity));
    FaultyDirectory dir = with_old_commit();
    dir.set_capacity(capacity);
    const bool ok = run(dir).has_value();
    dir.set_capacity(std::nullopt);
    dir.crash();
    auto found = WriterFixture::count(dir);
    ASSERT_TRUE(found.has_value()) << found.error();
    if (ok) {
      some_succeeded = true;
      EXPECT_EQ(*found, kNewCommit);
    } else {
      some_failed = true;
      EXPECT_TRUE(*found == kOldCommit || *found == kNewCommit);
    }
  }
  EXPECT_TRUE(some_failed);
  EXPECT_TRUE(some_succeeded);
}

TEST(WriterFaults, NoFileStaysOpenAfterAFailedOperation) {
  using testing::FailingDirectory;
  using testing::open_descriptors_under;
  // The old commit once, in a folder every run starts from a copy of.
  testing::TempDir old_commit;
  commit_old(*MmapDirectory::open(old_commit.path()));
  uint64_t operations = 0;
  {
    testing::TempDir folder;
    std::filesystem::copy(old_commit.path(), folder.path(), std::filesystem::copy_options::recursive);
    FailingDirectory dir(*MmapDirectory::open(folder.path()));
    ASSERT_TRUE(run(dir).has_value());
    operations = dir.count();
  }
  ASSERT_GT(operations, 0u);
  size_t failed_runs = 0;
  for (uint64_t nth = 1; nth <= operations; ++nth) {
    SCOPED_TRACE("operation #" + std::to_string(nth));
    testing::TempDir folder;
    std::filesystem::copy(old_commit.path(), folder.path(), std::filesystem::copy_options::recursive);
    FailingDirectory dir(*MmapDirectory::open(folder.path()));
    const auto open_before = open_descriptors_under(folder.path());
    EXPECT_TRUE(open_before.empty());
    dir.fail_nth(nth);
    if (!run(dir).has_value()) ++failed_runs;
    dir.fail_nth(0);
    EXPECT_EQ(open_descriptors_under(folder.path()), open_before);
    auto found = WriterFixture::count(dir);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_TRUE(*found == kOldCommit || *found == kNewCommit);
  }
  EXPECT_GT(failed_runs, 0u);
}

}  // namespace
}  // namespace sevrik
