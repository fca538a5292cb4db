// The managed directory: registration, `.managed.json`, footers on write, and garbage
// collection.
#include "directory/managed_directory.h"

#include <gtest/gtest.h>

#include "directory/faulty_directory.h"
#include "directory/mmap_directory.h"
#include "directory/ram_directory.h"
#include "test_support.h"

namespace sevrik {
namespace {

using testing::as_bytes;
using testing::TempDir;
namespace fs = std::filesystem;

// `raw` is the directory below the managed one; it counts the calls it receives.
struct Fixture {
  // Must stay above `managed`, because members are initialised in the order of declaration and
  // `managed` is built from a clone of `raw`. The clone shares files and call counts with `raw`,
  // which lets the tests look beneath the managed directory.
  FaultyDirectory raw;
  ManagedDirectory managed = *ManagedDirectory::wrap(raw.box_clone());

  // Reads from below, so this is the stored text and not the list in memory. The file must exist,
  // which holds once a first name has been registered.
  std::string managed_json() const { return testing::to_string(*raw.atomic_read(".managed.json")); }
  int syncs() const { return static_cast<int>(raw.count(FaultyDirectory::Op::SyncDirectory)); }
  int atomic_writes() const { return static_cast<int>(raw.count(FaultyDirectory::Op::AtomicWrite)); }
};

TEST(ManagedDirectory, FirstRegistrationWritesTheListAndSyncs) {
  Fixture f;
  EXPECT_TRUE(f.managed.list_managed_files().empty());
  // Wrapping alone writes nothing. The list file appears with the first registration.
  EXPECT_FALSE(*f.raw.exists(".managed.json"));

  testing::write_through(f.managed, "b.idx", "x");
  EXPECT_EQ(f.managed_json(), "[\"b.idx\"]\n");
  // The directory is synced when `.managed.json` is first created. The second registration
  // rewrites the list but leaves the count at 1.
  EXPECT_EQ(f.syncs(), 1);

  testing::write_through(f.managed, "a.idx", "y");
  // The names are kept sorted: a.idx was registered last but comes first.
  EXPECT_EQ(f.managed_json(), "[\"a.idx\",\"b.idx\"]\n");
  EXPECT_EQ(f.syncs(), 1);

  // atomic_write registers too, without a footer.
  ASSERT_TRUE(f.managed.atomic_write("meta.json", as_bytes("{}")).has_value());
  EXPECT_EQ(f.managed_json(), "[\"a.idx\",\"b.idx\",\"meta.json\"]\n");
  EXPECT_EQ(testing::to_string(*f.raw.atomic_read("meta.json")), "{}");

  // A copy shares the list, and a new wrap reads it back.
  auto copy = f.managed.box_clone();
  testing::write_through(*copy, "c.idx", "z");
  // The four are a.idx, b.idx, c.idx and meta.json. The original sees c.idx although the copy
  // registered it.
  EXPECT_EQ(f.managed.list_managed_files().size(), 4u);
  auto rewrapped = ManagedDirectory::wrap(f.raw.box_clone());
  ASSERT_TRUE(rewrapped.has_value());
  EXPECT_EQ(rewrapped->list_managed_files(), f.managed.list_managed_files());
}

TEST(ManagedDirectory, DottedNamesAreNeverManaged) {
  Fixture f;
  // Reports success although nothing is registered, so callers need no special case for lock
  // files.
  ASSERT_TRUE(f.managed.register_file_as_managed(".sevrik-writer.lock").has_value());
  ASSERT_TRUE(f.managed.atomic_write(".hidden", as_bytes("1")).has_value());
  EXPECT_TRUE(f.managed.list_managed_files().empty());
  EXPECT_FALSE(*f.raw.exists(".managed.json"));
  EXPECT_EQ(f.atomic_writes(), 1);  // the file itself, no list
}

TEST(ManagedDirectory, PathsThatAreNotUtf8CannotBeSaved) {
  Fixture f;
  // The name begins with a dot, but it is not valid UTF-8 and therefore misses the exemption for
  // dotted names. It is treated as a file to manage, and saving the list as JSON then fails.
  auto r = f.managed.register_file_as_managed(".\xff.idx");  // not treated as dotted
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "path contains invalid UTF-8 characters");
  // The name was added to the list in memory before the save failed, so memory and disk differ at
  // this point.
  EXPECT_EQ(f.managed.list_managed_files().size(), 1u);
  EXPECT_FALSE(*f.raw.exists(".managed.json"));
}

TEST(ManagedDirectory, ReadsStripTheFooter) {
  Fixture f;
  testing::write_through(f.managed, "a.store", "document bytes");
  auto body = f.managed.open_read("a.store");
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->read_bytes()->as_string_view(), "document bytes");
  auto handle = f.managed.get_file_handle("a.store");
  ASSERT_TRUE(handle.has_value());
  // "document bytes" has 14 characters: the handle reports the length without the footer.
  EXPECT_EQ((*handle)->len(), 14u);
  // The raw file also holds the eight bytes of length and magic plus the JSON, hence strictly more
  // than 22.
  EXPECT_GT(f.raw.open_read("a.store")->len(), 14u + 8u);
}

TEST(ManagedDirectory, GarbageCollectionDeletesUnusedManagedFilesOnly) {
  Fixture f;
  // Each file has its own name as its body; the content plays no part in the collection.
  for (const char* name : {"keep.idx", "old.idx", "gone.idx"}) testing::write_through(f.managed, name, name);
  ASSERT_TRUE(f.managed.atomic_write("meta.json", as_bytes("{}")).has_value());
  testing::write_through(f.raw, "foreign.bin", "not managed");
  ASSERT_TRUE(f.raw.atomic_write(".sevrik-meta.lock", as_bytes("")).has_value());
  // Deleted beneath the managed directory, which therefore still lists the name.
  ASSERT_TRUE(f.raw.delete_file("gone.idx").has_value());  // removed by hand

  // The callback returns the files still in use. Candidates for deletion are the managed names
  // that are not in this set: gone.idx and old.idx.
  auto result = f.managed.garbage_collect([] { return std::set<fs::path>{"keep.idx", "meta.json"}; });
  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  // A file that is already missing counts as deleted, and its name leaves the list. If it counted
  // as a failure, the name would stay managed for good.
  EXPECT_EQ(result->deleted_files, (std::vector<fs::path>{"gone.idx", "old.idx"}));
  EXPECT_TRUE(result->failed_to_delete_files.empty());
  EXPECT_FALSE(*f.raw.exists("old.idx"));
  EXPECT_TRUE(*f.raw.exists("keep.idx"));
  // foreign.bin was never registered and the lock file has a dotted name, so neither is on the
  // list and the collection does not touch them.
  EXPECT_TRUE(*f.raw.exists("foreign.bin"));
  EXPECT_TRUE(*f.raw.exists(".sevrik-meta.lock"));
  EXPECT_EQ(f.managed_json(), "[\"keep.idx\",\"meta.json\"]\n");

  // Nothing to collect: `.managed.json` is not rewritten.
  const int writes = f.atomic_writes();
  result = f.managed.garbage_collect([] { return std::set<fs::path>{"keep.idx", "meta.json"}; });
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->deleted_files.empty());
  EXPECT_EQ(f.atomic_writes(), writes);
}

TEST(ManagedDirectory, FailedDeletionsStayManaged) {
  Fixture f;
  testing::write_through(f.managed, "stuck.idx", "1");
  testing::write_through(f.managed, "free.idx", "2");
  // Makes the deletion of this one path fail; free.idx is still deleted in the same run.
  f.raw.fail_on(FaultyDirectory::Op::Delete, "stuck.idx");
  auto result = f.managed.garbage_collect([] { return std::set<fs::path>{}; });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->deleted_files, (std::vector<fs::path>{"free.idx"}));
  EXPECT_EQ(result->failed_to_delete_files, (std::vector<fs::path>{"stuck.idx"}));
  // A file that could not be deleted keeps its place in the saved list. Without it the file would
  // be left on disk with nothing recording that it may be collected.
  EXPECT_EQ(f.managed_json(), "[\"stuck.idx\"]\n");
}

TEST(ManagedDirectory, CorruptListIsDataCorruptionNamingTheFile) {
  // Four ways to be unreadable: valid JSON that is not an array, no JSON at all, an array with an
  // element that is not a string, and an array cut short. Each makes the wrap fail instead of
  // starting with an empty list, which would forget the files managed so far.
  for (std::string content : {"{}", "not json", "[1]", "[\"a\""}) {
    RamDirectory ram;
    ASSERT_TRUE(ram.atomic_write(".managed.json", as_bytes(content)).has_value());
    auto r = ManagedDirectory::wrap(ram.box_clone());
    ASSERT_FALSE(r.has_value()) << content;
    ASSERT_EQ(r.error().kind(), SevrikError::Kind::DataCorruption) << content;
    EXPECT_EQ(r.error().data_corruption()->filepath(), fs::path(".managed.json"));
    const std::string text = r.error().to_string();
    const std::string prefix = "Data corrupted: 'Data corruption (in file `\".managed.json\"`): "
                               "Managed file cannot be deserialized: Error(";
    // The beginning and the end of the text are fixed. The parser's own words in between differ
    // from case to case and are not compared.
    EXPECT_EQ(text.substr(0, prefix.size()), prefix) << text;
    EXPECT_EQ(text.substr(text.size() - 4), ". .'") << text;
  }
}

TEST(ManagedDirectory, GarbageCollectionOnARealFolder) {
  TempDir tmp;
  auto mmap = MmapDirectory::open(tmp.path());
  ASSERT_TRUE(mmap.has_value());
  auto managed = ManagedDirectory::wrap(mmap->box_clone());
  ASSERT_TRUE(managed.has_value());
  testing::write_through(*managed, "seg.idx", "postings");
  testing::write_through(*managed, "seg.pos", "positions");
  auto result = managed->garbage_collect([] { return std::set<fs::path>{"seg.idx"}; });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->deleted_files, (std::vector<fs::path>{"seg.pos"}));
  EXPECT_FALSE(fs::exists(tmp.path() / "seg.pos"));
  EXPECT_EQ(testing::read_file(tmp.path() / ".managed.json"), "[\"seg.idx\"]\n");
  // The lock file remains in the folder after the collection. Its name is dotted, so it is missing
  // from the list checked just above.
  EXPECT_TRUE(fs::exists(tmp.path() / ".sevrik-meta.lock"));
}


TEST(ManagedDirectory, TemporaryFilesLeftByACrashStayUntilTheCleanUpIsAskedFor) {
  TempDir tmp;
  // One minute beyond the age limit, so the test does not depend on how the exact limit is
  // treated.
  const auto old = fs::file_time_type::clock::now() - MmapDirectory::kStaleTempAge - std::chrono::minutes(1);
  struct Case {
    const char* name;
    bool old;
    bool removed;
  };
  // A file is removed only when it is old enough and its whole name is `.tmp` followed by exactly
  // six letters or digits. Each of the other rows breaks one of these conditions or more.
  const Case cases[] = {
      {".tmpAb3dE9", true, true},     // what an interrupted atomic write leaves
      {".tmpXyZ012", false, false},   // may belong to a write in progress elsewhere
      {".tmpAbc", true, false},       // not the writer's pattern
      {".tmpAbcdefg", true, false},   // one character too many
      {".tmpAb-dE9", true, false},    // not a letter or digit
      {"x.tmpAb3dE9", true, false},
      {"seg.idx", true, false},
  };
  for (const auto& c : cases) {
    testing::write_file(tmp.path() / c.name, "partial");
    // Set after the write, which would otherwise put the time back to now.
    if (c.old) fs::last_write_time(tmp.path() / c.name, old);
  }
  // The name fits the pattern and the age is sufficient, but it is a folder. The clean-up removes
  // files only.
  fs::create_directory(tmp.path() / ".tmpDir000");
  fs::last_write_time(tmp.path() / ".tmpDir000", old);

  auto mmap = MmapDirectory::open(tmp.path());
  ASSERT_TRUE(mmap.has_value());
  auto managed = ManagedDirectory::wrap(mmap->box_clone());
  ASSERT_TRUE(managed.has_value());
  // Wrapping, as every search does, leaves the folder alone.
  for (const auto& c : cases) EXPECT_TRUE(fs::exists(tmp.path() / c.name)) << c.name;
  managed->remove_stale_temp_files();
  // Just the first row is expected to disappear; the others must survive the clean-up.
  for (const auto& c : cases) EXPECT_EQ(fs::exists(tmp.path() / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(tmp.path() / ".tmpDir000"));
}

}  // namespace
}  // namespace sevrik
