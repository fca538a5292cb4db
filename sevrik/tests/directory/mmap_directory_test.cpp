// The memory-mapped directory: opening, the map cache, writes, atomic writes, deletes.
#include "directory/mmap_directory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "test_support.h"

namespace sevrik {
namespace {

using testing::as_bytes;
using testing::TempDir;
using testing::to_string;
namespace fs = std::filesystem;

// Uses EXPECT because the ASSERT macros return without a value and cannot be used in a function
// that returns one.
MmapDirectory open_dir(const fs::path& p) {
  auto dir = MmapDirectory::open(p);
  EXPECT_TRUE(dir.has_value());
  return std::move(*dir);
}

TEST(MmapDirectoryOpen, ErrorsCarryThePathAsGiven) {
  TempDir tmp;
  // `sub` does not exist and the path contains "..", so a path that had been normalised before
  // being reported would differ from this one.
  const fs::path missing = tmp.path() / "sub" / ".." / "missing";
  auto r = MmapDirectory::open(missing);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), OpenDirectoryError::Kind::DoesNotExist);
  EXPECT_EQ(r.error().path(), missing);
  EXPECT_EQ(r.error().to_string(), "Directory does not exist: '" + missing.string() + "'.");
  // The wrapping error shows the inner one in its debug form, with the kind's name and the path in
  // double quotes, unlike the plain message above.
  EXPECT_EQ(SevrikError(r.error()).to_string(),
            "Failed to open the directory: 'DoesNotExist(\"" + missing.string() + "\")'");

  testing::write_file(tmp.path() / "file", "x");
  const fs::path file = tmp.path() / "." / "file";
  r = MmapDirectory::open(file);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), OpenDirectoryError::Kind::NotADirectory);
  EXPECT_EQ(r.error().path(), file);
}

TEST(MmapDirectoryOpen, RootIsCanonicalAndDebugFormQuotesIt) {
  TempDir tmp;
  fs::create_directory(tmp.path() / "a");
  auto dir = open_dir(tmp.path() / "a" / "..");
  // The temporary folder's own path may contain a symbolic link, so the expected value is made
  // canonical as well.
  EXPECT_EQ(dir.root(), fs::canonical(tmp.path()));
  EXPECT_EQ(dir.debug(), "MmapDirectory(\"" + fs::canonical(tmp.path()).string() + "\")");
}

TEST(MmapDirectoryRead, CacheHitsWhileHandlesLiveAndMissesAfterTheyDrop) {
  TempDir tmp;
  testing::write_file(tmp.path() / "a.idx", "abcdef");
  auto dir = open_dir(tmp.path());
  {
    // The first request finds nothing in the cache and maps the file. The second finds the map
    // that `h1` keeps alive.
    auto h1 = dir.get_file_handle("a.idx");
    ASSERT_TRUE(h1.has_value());
    auto h2 = dir.get_file_handle("a.idx");
    ASSERT_TRUE(h2.has_value());
    // The counters are hits, then misses: one of each here. The request after the scope is a
    // second miss and gives {1, 2}.
    EXPECT_EQ(dir.get_cache_info().counters, (CacheCounters{1, 1}));
    EXPECT_EQ(dir.get_cache_info().mmapped.size(), 1u);
    // The end of the range is exclusive: 1 to 4 of "abcdef" is "bcd".
    auto bytes = (*h2)->read_bytes(1, 4);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->as_string_view(), "bcd");
    // Both handles view the same map.
    EXPECT_EQ((*h1)->read_bytes(0, 1)->data(), (*h2)->read_bytes(0, 1)->data());
  }
  // The cache does not keep a map alive by itself. With both handles gone the entry no longer
  // counts, and the next request has to map the file again.
  EXPECT_TRUE(dir.get_cache_info().mmapped.empty());
  auto h3 = dir.get_file_handle("a.idx");
  ASSERT_TRUE(h3.has_value());
  EXPECT_EQ(dir.get_cache_info().counters, (CacheCounters{1, 2}));
  EXPECT_EQ(dir.get_cache_info().mmapped.size(), 1u);
}

TEST(MmapDirectoryRead, SlicesKeepTheMapAliveBeyondTheHandle) {
  TempDir tmp;
  testing::write_file(tmp.path() / "a.store", "0123456789");
  auto dir = open_dir(tmp.path());
  // Declared outside the block so that it outlives the slice it is cut from.
  SharedBytes kept;
  {
    auto slice = dir.open_read("a.store");
    ASSERT_TRUE(slice.has_value());
    kept = *slice->read_bytes_slice(2, 5);
  }
  EXPECT_EQ(kept.as_string_view(), "234");
  // The slice is gone, and the bytes in `kept` alone hold the map. The cache still lists it for as
  // long as they live.
  EXPECT_EQ(dir.get_cache_info().mmapped.size(), 1u);
}

// `mmap` refuses a length of zero, so an empty file needs a path of its own: the handle is valid
// and has length 0, but there is no map behind it.
TEST(MmapDirectoryRead, EmptyFileIsNotMappedOrCached) {
  TempDir tmp;
  testing::write_file(tmp.path() / "empty", "");
  auto dir = open_dir(tmp.path());
  auto h = dir.get_file_handle("empty");
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ((*h)->len(), 0u);
  EXPECT_TRUE(dir.get_cache_info().mmapped.empty());
}

TEST(MmapDirectoryRead, MissingFileNamesTheFullPath) {
  TempDir tmp;
  auto dir = open_dir(tmp.path());
  auto h = dir.get_file_handle("nope.idx");
  ASSERT_FALSE(h.has_value());
  EXPECT_EQ(h.error().kind(), OpenReadError::Kind::FileDoesNotExist);
  // A handle request reports the path joined to the root, whereas `atomic_read` reports the name
  // as it was passed. Code that compares these paths has to know which call failed.
  EXPECT_EQ(h.error().path(), dir.root() / "nope.idx");
  auto a = dir.atomic_read("nope.json");
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(a.error().path(), fs::path("nope.json"));
}

TEST(MmapDirectoryWrite, WrittenBytesReadBackAndExistingFilesAreRefused) {
  TempDir tmp;
  auto dir = open_dir(tmp.path());
  std::string big(20000, 'x');
  // A different last byte shows whether the end of the data really reached the file.
  big[19999] = 'y';
  testing::write_through(dir, "a.pos", big);
  EXPECT_EQ(testing::read_file(tmp.path() / "a.pos"), big);
  struct stat st;
  ASSERT_EQ(::stat((tmp.path() / "a.pos").c_str(), &st), 0);

  auto again = dir.open_write("a.pos");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind(), OpenWriteError::Kind::FileAlreadyExists);
  EXPECT_EQ(again.error().path(), fs::path("a.pos"));
  // The refused open must not have truncated or changed the existing file.
  EXPECT_EQ(testing::read_file(tmp.path() / "a.pos"), big);
  // Compares the whole result with `true`, so an error would fail the check as well as a wrong
  // answer.
  EXPECT_EQ(dir.exists("a.pos"), true);
  EXPECT_EQ(dir.exists("b.pos"), false);
}

TEST(MmapDirectoryAtomicWrite, ReplacesContentAndLeavesNoTemporaryFile) {
  TempDir tmp;
  auto dir = open_dir(tmp.path());
  ASSERT_TRUE(dir.atomic_write("meta.json", as_bytes("old")).has_value());
  ASSERT_TRUE(dir.atomic_write("meta.json", as_bytes("new content")).has_value());
  auto read = dir.atomic_read("meta.json");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(to_string(*read), "new content");
  for (const auto& entry : fs::directory_iterator(tmp.path())) {
    // `rfind` with position 0 can only match at the start, so it returns 0 exactly for names that
    // begin with `.tmp`.
    EXPECT_NE(entry.path().filename().string().rfind(".tmp", 0), 0u) << entry.path();
  }
}

TEST(MmapDirectoryAtomicWrite, FailureRemovesTheTemporaryFileAndKeepsTheTarget) {
  TempDir tmp;
  auto dir = open_dir(tmp.path());
  // The rename onto a non-empty folder fails after the data was written and synced.
  fs::create_directories(tmp.path() / "meta.json" / "inside");
  auto r = dir.atomic_write("meta.json", as_bytes("content"));
  ASSERT_FALSE(r.has_value());
  // The folder that stood in the way is intact, including its content.
  EXPECT_TRUE(fs::is_directory(tmp.path() / "meta.json" / "inside"));
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(tmp.path())) {
    ++entries;
    EXPECT_NE(entry.path().filename().string().rfind(".tmp", 0), 0u) << entry.path();
  }
  // `meta.json` is the only entry left in the folder, so the failed write left nothing behind
  // under any name.
  EXPECT_EQ(entries, 1u);
  // A missing parent folder fails before anything is created.
  EXPECT_FALSE(dir.atomic_write("sub/meta.json", as_bytes("x")).has_value());
}

TEST(MmapDirectoryDelete, MappedBytesStayReadableAndMissingFilesAreReported) {
  TempDir tmp;
  testing::write_file(tmp.path() / "a.term", "mapped");
  auto dir = open_dir(tmp.path());
  auto h = dir.get_file_handle("a.term");
  ASSERT_TRUE(h.has_value());
  ASSERT_TRUE(dir.delete_file("a.term").has_value());
  EXPECT_FALSE(fs::exists(tmp.path() / "a.term"));
  // On POSIX systems, deleting a file removes its name, while existing maps keep the data until
  // they are unmapped. Readers that already hold a handle can therefore finish after a deletion.
  EXPECT_EQ((*h)->read_bytes(0, 6)->as_string_view(), "mapped");
  auto again = dir.delete_file("a.term");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind(), DeleteError::Kind::FileDoesNotExist);
  EXPECT_EQ(again.error().path(), fs::path("a.term"));
}

TEST(MmapDirectoryTemp, TemporaryFolderGoesWithTheLastCopy) {
  fs::path root;
  {
    auto dir = MmapDirectory::create_from_tempdir();
    ASSERT_TRUE(dir.has_value());
    // Saved outside the block, because the folder can only be checked after every directory object
    // that owns it is gone.
    root = dir->root();
    auto copy = dir->box_clone();
    // Written through the copy and found under the original's root: both use the same folder.
    testing::write_through(*copy, "x", "1");
    EXPECT_TRUE(fs::exists(root / "x"));
  }
  // Both copies ended with the block, and the last one to go took the folder and the file in it
  // along.
  EXPECT_FALSE(fs::exists(root));
}

}  // namespace
}  // namespace sevrik
