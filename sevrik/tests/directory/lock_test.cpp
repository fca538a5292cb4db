// Directory locks: the writer lock refuses a second holder in this process and in another
// one; the meta lock waits for its holder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "directory/mmap_directory.h"
#include "directory/ram_directory.h"
#include "test_support.h"

namespace sevrik {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Runs `child` in a forked process and returns its exit status (-1 if it did not exit).
int run_in_child(const std::function<int()>& child) {
  // The child starts with a copy of the parent's memory, so `child` can use variables captured by
  // reference. Its answer comes back only as an exit status, which must fit in eight bits.
  pid_t pid = ::fork();
  // `_exit` ends the child without running exit handlers or destroying static objects, so it does
  // not repeat the parent's test shutdown or flush its buffers a second time.
  if (pid == 0) {
    ::alarm(20);  // never outlive a stuck test
    ::_exit(child());
  }
  int status = 0;
  // A child stopped by the alarm was ended by a signal and did not exit, so it gives -1 and
  // matches none of the statuses the tests expect.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(DirectoryLock, WriterLockIsRefusedToASecondHandleInTheSameProcess) {
  TempDir tmp;
  auto a = MmapDirectory::open(tmp.path());
  auto b = MmapDirectory::open(tmp.path());
  ASSERT_TRUE(a && b);
  auto held = a->acquire_lock(INDEX_WRITER_LOCK);
  ASSERT_TRUE(held.has_value());
  auto refused = b->acquire_lock(INDEX_WRITER_LOCK);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), LockError::Kind::LockBusy);
  // The closing "None" stands for the absent second argument.
  EXPECT_EQ(SevrikError::lock_failure(refused.error(), std::nullopt).to_string(),
            "Failed to acquire Lockfile: LockBusy. None");
  // The same handle is refused too: the lock belongs to the open lock file.
  EXPECT_FALSE(a->acquire_lock(INDEX_WRITER_LOCK).has_value());

  // Frees the lock while `held` is still in scope, so the next attempt depends on the call and not
  // on a destructor.
  held->release();
  EXPECT_TRUE(b->acquire_lock(INDEX_WRITER_LOCK).has_value());
  // The lock file outlives the lock. Its presence in a folder therefore does not mean that someone
  // holds it.
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / ".sevrik-writer.lock"));
}

TEST(DirectoryLock, WriterLockIsRefusedToAForkedChild) {
  TempDir tmp;
  auto dir = MmapDirectory::open(tmp.path());
  ASSERT_TRUE(dir.has_value());
  // Exit statuses: 0 the lock was taken, 1 it was busy, 2 it failed in another way, 3 the folder
  // did not open. The child opens the folder itself and so competes with a handle of its own.
  auto child_try = [&] {
    auto child_dir = MmapDirectory::open(tmp.path());
    if (!child_dir) return 3;
    auto lock = child_dir->acquire_lock(INDEX_WRITER_LOCK);
    if (lock) return 0;
    return lock.error().kind() == LockError::Kind::LockBusy ? 1 : 2;
  };
  {
    auto held = dir->acquire_lock(INDEX_WRITER_LOCK);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(run_in_child(child_try), 1);
  }
  // The parent's lock was dropped by leaving the scope, without `release()`, and that is enough
  // for another process to take it.
  EXPECT_EQ(run_in_child(child_try), 0);
}

TEST(DirectoryLock, MetaLockWaitsForItsHolder) {
  TempDir tmp;
  auto a = MmapDirectory::open(tmp.path());
  auto b = MmapDirectory::open(tmp.path());
  ASSERT_TRUE(a && b);
  auto held = a->acquire_lock(META_LOCK);
  ASSERT_TRUE(held.has_value());
  // `launch::async` forces a separate thread. A deferred task would not start until `get()`, and
  // the timeout below could not be observed.
  auto waiter = std::async(std::launch::async, [&] { return b->acquire_lock(META_LOCK).has_value(); });
  EXPECT_EQ(waiter.wait_for(300ms), std::future_status::timeout);
  // Must come before the test ends: `waiter` is destroyed before `held`, and the destructor of a
  // future from `std::async` waits for its task, which is itself waiting for this lock.
  held->release();
  ASSERT_EQ(waiter.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
}

TEST(DirectoryLock, RamDirectoryLocksBehaveTheSame) {
  RamDirectory dir;
  // The copy shares the lock state with `dir`, so it competes with it as a second handle on one
  // folder would.
  auto copy = dir.box_clone();
  auto held = dir.acquire_lock(INDEX_WRITER_LOCK);
  ASSERT_TRUE(held.has_value());
  EXPECT_FALSE(copy->acquire_lock(INDEX_WRITER_LOCK).has_value());
  // Succeeds while the writer lock is held: the two locks are independent.
  auto meta = dir.acquire_lock(META_LOCK);
  ASSERT_TRUE(meta.has_value());
  auto waiter = std::async(std::launch::async, [&] { return copy->acquire_lock(META_LOCK).has_value(); });
  EXPECT_EQ(waiter.wait_for(200ms), std::future_status::timeout);
  meta->release();
  ASSERT_EQ(waiter.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
  held->release();
  EXPECT_TRUE(copy->acquire_lock(INDEX_WRITER_LOCK).has_value());
}

}  // namespace
}  // namespace sevrik
