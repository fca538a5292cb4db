// Meta-file watching: checksums, the callback list, and the polling thread.
#include "directory/file_watcher.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "directory/mmap_directory.h"
#include "test_support.h"

namespace sevrik {
namespace {

using namespace std::chrono_literals;
using testing::as_bytes;
using testing::TempDir;
namespace fs = std::filesystem;

// Records which subscriber ran, in order, and lets a test wait for a number of calls.
class CallLog {
 public:
  WatchCallback callback(int id) {
    return [this, id] {
      std::lock_guard lock(mutex_);
      calls_.push_back(id);
      cv_.notify_all();
    };
  }
  // Waits (at most 10 s) until `n` calls were made; returns the calls seen.
  std::vector<int> wait_for(size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 10s, [&] { return calls_.size() >= n; });
    return calls_;
  }
  std::vector<int> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<int> calls_;
};

// The ids of this process's threads named like the watcher (Linux keeps 15 bytes of a
// name). Threads may end while the list is read; those are skipped.
std::set<std::string> watcher_threads() {
  std::set<std::string> ids;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    int fd = ::open((task.path() / "comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[32];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n > 0 && std::string_view(buf, static_cast<size_t>(n)) == "thread-sevrik-m\n") {
      ids.insert(task.path().filename().string());
    }
  }
  return ids;
}

TEST(FileWatcherChecksum, IgnoresLineBreaksAndRefusesInvalidUtf8) {
  TempDir tmp;
  const fs::path p = tmp.path() / "meta.json";
  testing::write_file(p, "ab");
  auto plain = FileWatcher::compute_checksum(p);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, 0x9E83486Du);  // CRC-32 of "ab"
  for (std::string_view variant : {"a\nb", "a\r\nb\n", "ab\n\n"}) {
    testing::write_file(p, variant);
    EXPECT_EQ(FileWatcher::compute_checksum(p).value_or(0), *plain) << variant;
  }
  testing::write_file(p, "ok\n\xff\xfe\n");
  EXPECT_FALSE(FileWatcher::compute_checksum(p).has_value());
  EXPECT_FALSE(FileWatcher::compute_checksum(tmp.path() / "missing").has_value());
}

TEST(WatchCallbackList, RunsLiveCallbacksInOrderAndDropsDeadEntries) {
  WatchCallbackList list;
  CallLog log;
  auto s1 = list.subscribe(log.callback(1));
  auto s2 = std::make_optional(list.subscribe(log.callback(2)));
  auto s3 = list.subscribe(log.callback(3));
  ASSERT_TRUE(list.broadcast().wait().has_value());
  EXPECT_EQ(log.calls(), (std::vector<int>{1, 2, 3}));
  s2.reset();
  ASSERT_TRUE(list.broadcast().wait().has_value());
  EXPECT_EQ(log.calls(), (std::vector<int>{1, 2, 3, 1, 3}));
  EXPECT_EQ(list.entry_count(), 2u);
}

TEST(WatchCallbackList, EmptyListCompletesAtOnceAndAThrowingCallbackFailsTheBroadcast) {
  WatchCallbackList list;
  EXPECT_TRUE(list.broadcast().wait().has_value());
  CallLog log;
  auto s1 = list.subscribe([] { throw std::runtime_error("boom"); });
  auto s2 = list.subscribe(log.callback(2));
  auto r = list.broadcast().wait();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "System error.'One of the callback panicked.'");
  EXPECT_TRUE(log.calls().empty());
}

TEST(FileWatcher, CallsEachSubscriberOncePerRealChange) {
  TempDir tmp;
  auto dir = MmapDirectory::open(tmp.path());
  ASSERT_TRUE(dir.has_value());
  ASSERT_TRUE(dir->atomic_write("meta.json", as_bytes("{\"opstamp\": 1}\n")).has_value());
  const std::set<std::string> threads_before = watcher_threads();

  CallLog log;
  auto s1 = dir->watch(log.callback(1));
  auto s2 = dir->watch(log.callback(2));
  ASSERT_TRUE(s1 && s2);
  // The first pass counts as a change. It may run before the second subscription exists.
  ASSERT_FALSE(log.wait_for(1).empty());
  EXPECT_EQ(log.calls()[0], 1);
  // Two subscriptions, one new watcher thread.
  std::set<std::string> started;
  for (const auto& id : watcher_threads()) {
    if (!threads_before.contains(id)) started.insert(id);
  }
  EXPECT_EQ(started.size(), 1u);
  std::this_thread::sleep_for(700ms);
  log.clear();

  // Identical content, and content differing only in line breaks, trigger nothing.
  ASSERT_TRUE(dir->atomic_write("meta.json", as_bytes("{\"opstamp\": 1}\n")).has_value());
  std::this_thread::sleep_for(700ms);
  ASSERT_TRUE(dir->atomic_write("meta.json", as_bytes("{\"opstamp\":\r\n 1}")).has_value());
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(log.calls().empty());

  // A real change calls each subscriber once, in subscription order.
  ASSERT_TRUE(dir->atomic_write("meta.json", as_bytes("{\"opstamp\": 2}\n")).has_value());
  EXPECT_EQ(log.wait_for(2), (std::vector<int>{1, 2}));
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(log.calls().size(), 2u);

  // A dropped subscription is not called any more.
  *s1 = WatchSubscription();
  ASSERT_TRUE(dir->atomic_write("meta.json", as_bytes("{\"opstamp\": 3}\n")).has_value());
  EXPECT_EQ(log.wait_for(3), (std::vector<int>{1, 2, 2}));
}

TEST(FileWatcher, StopsWhenDroppedAndSkipsAMissingFile) {
  TempDir tmp;
  const fs::path meta = tmp.path() / "meta.json";
  CallLog log;
  WatchSubscription subscription;
  {
    FileWatcher watcher(meta);
    subscription = watcher.watch(log.callback(1));
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(log.calls().empty());  // no file yet
    testing::write_file(meta, "v1");
    EXPECT_EQ(log.wait_for(1).size(), 1u);
  }
  std::this_thread::sleep_for(100ms);
  testing::write_file(meta, "v2");
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(log.calls().size(), 1u);
}

}  // namespace
}  // namespace sevrik
