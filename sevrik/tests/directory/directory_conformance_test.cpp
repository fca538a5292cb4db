// What every Directory promises, checked against each of them: the in-memory, the
// memory-mapped, the managed (over a real folder) and the fault-injecting directory.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "directory/directory.h"
#include "directory/faulty_directory.h"
#include "directory/managed_directory.h"
#include "directory/mmap_directory.h"
#include "directory/ram_directory.h"
#include "test_support.h"

namespace sevrik {
namespace {

using testing::as_bytes;
using testing::to_string;
namespace fs = std::filesystem;

// Each maker owns what its directory lives in and hands out the directory under test.
struct RamMaker {
  // The directory is a plain member, so repeated calls of get return the same one and files
  // written through it stay visible.
  RamDirectory dir;
  const Directory& get() { return dir; }
};

struct MmapMaker {
  testing::TempDir tmp;
  // Opened on the first get and kept, since later calls must see the same directory. It is
  // declared after tmp and therefore destroyed before it, so the folder outlives the directory
  // that uses it.
  std::optional<MmapDirectory> dir;
  const Directory& get() {
    if (!dir) dir.emplace(*MmapDirectory::open(tmp.path()));
    return *dir;
  }
};

struct ManagedMaker {
  testing::TempDir tmp;
  std::optional<ManagedDirectory> dir;
  const Directory& get() {
    // The wrapper receives a clone as its own directory, because the opened MmapDirectory is a
    // temporary that ends with this statement.
    if (!dir) dir.emplace(*ManagedDirectory::wrap(MmapDirectory::open(tmp.path())->box_clone()));
    return *dir;
  }
};

struct FaultyMaker {
  FaultyDirectory dir;
  const Directory& get() { return dir; }
};

// The test framework builds a new fixture for each test, and with it a new maker, so no test finds
// files or locks left by another.
template <typename Maker>
class DirectoryConformance : public ::testing::Test {
 protected:
  Maker maker;
  const Directory& dir() { return maker.get(); }
};

using Makers = ::testing::Types<RamMaker, MmapMaker, ManagedMaker, FaultyMaker>;
// Instantiates the tests below once per maker; adding a maker to the list puts another directory
// under the same contract.
TYPED_TEST_SUITE(DirectoryConformance, Makers);

TYPED_TEST(DirectoryConformance, WrittenFilesReadBackWholeAndInParts) {
  // The this-> is needed because the fixture is a base class that depends on the type parameter,
  // where a bare name is not looked up.
  const Directory& dir = this->dir();
  EXPECT_FALSE(*dir.exists("a.idx"));
  testing::write_through(dir, "a.idx", "0123456789");
  EXPECT_TRUE(*dir.exists("a.idx"));

  auto slice = dir.open_read("a.idx");
  ASSERT_TRUE(slice.has_value()) << slice.error().debug();
  EXPECT_EQ(slice->len(), 10u);
  EXPECT_EQ(slice->read_bytes()->as_string_view(), "0123456789");
  auto handle = dir.get_file_handle("a.idx");
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ((*handle)->len(), 10u);
  // The range is half-open: 3 to 6 covers the bytes at 3, 4 and 5, which are "345".
  EXPECT_EQ((*handle)->read_bytes(3, 6)->as_string_view(), "345");

  // A second handle on the same state sees the file.
  auto clone = dir.box_clone();
  EXPECT_TRUE(*clone->exists("a.idx"));
  EXPECT_EQ(clone->open_read("a.idx")->read_bytes()->as_string_view(), "0123456789");
}

TYPED_TEST(DirectoryConformance, AnExistingFileIsNotOpenedForWritingAgain) {
  const Directory& dir = this->dir();
  testing::write_through(dir, "a.idx", "first");
  // The refusal must come before the file is touched; the last check would fail if opening had
  // truncated it first.
  auto again = dir.open_write("a.idx");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind(), OpenWriteError::Kind::FileAlreadyExists);
  EXPECT_EQ(again.error().path(), fs::path("a.idx"));
  EXPECT_EQ(dir.open_read("a.idx")->read_bytes()->as_string_view(), "first");
}

TYPED_TEST(DirectoryConformance, MissingFilesAreReportedByName) {
  const Directory& dir = this->dir();
  auto handle = dir.get_file_handle("missing.idx");
  ASSERT_FALSE(handle.has_value());
  EXPECT_EQ(handle.error().kind(), OpenReadError::Kind::FileDoesNotExist);
  EXPECT_EQ(handle.error().path().filename(), fs::path("missing.idx"));  // the memory-mapped one names it in full
  // The same missing name is asked for through the three ways of reading, which share
  // OpenReadError, and then through deletion, which has its own error type.
  auto slice = dir.open_read("missing.idx");
  ASSERT_FALSE(slice.has_value());
  EXPECT_EQ(slice.error().kind(), OpenReadError::Kind::FileDoesNotExist);
  auto atomic = dir.atomic_read("missing.json");
  ASSERT_FALSE(atomic.has_value());
  EXPECT_EQ(atomic.error().kind(), OpenReadError::Kind::FileDoesNotExist);
  auto deleted = dir.delete_file("missing.idx");
  ASSERT_FALSE(deleted.has_value());
  EXPECT_EQ(deleted.error().kind(), DeleteError::Kind::FileDoesNotExist);
}

TYPED_TEST(DirectoryConformance, DeletedFilesVanishButReadersKeepTheirBytes) {
  const Directory& dir = this->dir();
  testing::write_through(dir, "a.idx", "kept by the reader");
  {
    auto slice = dir.open_read("a.idx");
    ASSERT_TRUE(slice.has_value());
    // Two kinds of reader are taken before the deletion: bytes already read, and a slice that is
    // read again afterwards. The slice must therefore keep the content alive by itself and not go
    // back to the name.
    auto bytes = slice->read_bytes();
    ASSERT_TRUE(bytes.has_value());

    ASSERT_TRUE(dir.delete_file("a.idx").has_value());
    EXPECT_FALSE(*dir.exists("a.idx"));
    EXPECT_EQ(bytes->as_string_view(), "kept by the reader");
    EXPECT_EQ(slice->read_bytes()->as_string_view(), "kept by the reader");
  }
  // Once the readers are gone the file cannot be opened, and the name is free again.
  auto gone = dir.open_read("a.idx");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().kind(), OpenReadError::Kind::FileDoesNotExist);
  testing::write_through(dir, "a.idx", "new");
  EXPECT_EQ(dir.open_read("a.idx")->read_bytes()->as_string_view(), "new");
}

TYPED_TEST(DirectoryConformance, AtomicWritesReplaceTheWholeContent) {
  const Directory& dir = this->dir();
  ASSERT_TRUE(dir.atomic_write("meta.json", as_bytes("a longer first version")).has_value());
  EXPECT_EQ(to_string(*dir.atomic_read("meta.json")), "a longer first version");
  // The second version is shorter on purpose. Written over the old content in place, it would
  // leave "v2longer first version".
  ASSERT_TRUE(dir.atomic_write("meta.json", as_bytes("v2")).has_value());
  EXPECT_EQ(to_string(*dir.atomic_read("meta.json")), "v2");
  EXPECT_TRUE(*dir.exists("meta.json"));
  // An empty write still creates the file: reading it gives zero bytes and not FileDoesNotExist.
  ASSERT_TRUE(dir.atomic_write("empty.json", {}).has_value());
  EXPECT_TRUE(dir.atomic_read("empty.json")->empty());
  EXPECT_TRUE(dir.sync_directory().has_value());
}

TYPED_TEST(DirectoryConformance, WriterLockExcludesAndWaitsForNobody) {
  const Directory& dir = this->dir();
  auto clone = dir.box_clone();
  auto held = dir.acquire_lock(INDEX_WRITER_LOCK);
  ASSERT_TRUE(held.has_value());
  EXPECT_TRUE(held->holds());
  // The clone shares the lock state with its source. This request must fail at once: the holder is
  // on the same thread, so a request that waited would never return.
  auto busy = clone->acquire_lock(INDEX_WRITER_LOCK);
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error().kind(), LockError::Kind::LockBusy);

  // Gives the lock up while the guard object is still in scope, so the clone can take it on the
  // next line.
  held->release();
  auto after = clone->acquire_lock(INDEX_WRITER_LOCK);
  ASSERT_TRUE(after.has_value());
  // The other lock is independent of it.
  auto meta = dir.acquire_lock(META_LOCK);
  EXPECT_TRUE(meta.has_value());
}

TYPED_TEST(DirectoryConformance, MetaLockWaitsForItsHolder) {
  const Directory& dir = this->dir();
  auto held = dir.acquire_lock(META_LOCK);
  ASSERT_TRUE(held.has_value());
  std::mutex mutex;
  std::condition_variable cv;
  bool acquired = false;
  // The waiter uses locals by reference, which is sound because it is joined before they go out of
  // scope. It sets the flag after acquire_lock has returned, so a true flag means the lock was
  // obtained.
  std::thread waiter([&] {
    auto clone = dir.box_clone();
    auto lock = clone->acquire_lock(META_LOCK);
    EXPECT_TRUE(lock.has_value());
    std::lock_guard guard(mutex);
    acquired = true;
    cv.notify_all();
  });
  // The waiter is blocked for as long as the lock is held; once released it gets the lock.
  {
    std::unique_lock lock(mutex);
    // Holds whether the waiter is blocked or has not yet reached acquire_lock, so no sleep is
    // needed.
    EXPECT_FALSE(acquired);
  }
  // Must come before the wait below, or both threads would wait for each other.
  held->release();
  {
    std::unique_lock lock(mutex);
    // The predicate is tested under the mutex first, so a notification sent before this line is
    // not lost.
    cv.wait(lock, [&] { return acquired; });
  }
  waiter.join();
}

TYPED_TEST(DirectoryConformance, WatchersHearOfANewMetaFile) {
  const Directory& dir = this->dir();
  // Shared with the callback, which may still be running when the test ends.
  struct Calls {
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
  };
  auto calls = std::make_shared<Calls>();
  auto subscription = dir.watch([calls] {
    std::lock_guard lock(calls->mutex);
    ++calls->count;
    calls->cv.notify_all();
  });
  ASSERT_TRUE(subscription.has_value());
  ASSERT_TRUE(dir.atomic_write(META_FILEPATH, as_bytes("{\"opstamp\":1}")).has_value());
  // Locked after the write, not before: a callback run inside atomic_write would otherwise block
  // on this mutex. The wait asks for at least one call, since the number of notifications is not
  // fixed, and its predicate also covers a call that came earlier.
  std::unique_lock lock(calls->mutex);
  calls->cv.wait(lock, [&] { return calls->count > 0; });
}

}  // namespace
}  // namespace sevrik
