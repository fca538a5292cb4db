// Meta-file watching: checksums, the callback list, and the polling thread.
#include "directory/file_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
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

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<int> calls_;
};

int watcher_threads() {
  int n = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    if (testing::read_file(task.path() / "comm") == "thread-sevrik-m\n") ++n;
  }
  return n;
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
  const int threads_before = watcher_threads();

  CallLog log;
  auto s1 = dir->watch(log.callback(1));
  auto s2 = dir->watch(log.callback(2));
  ASSERT_TRUE(s1 && s2);
  // The first pass counts as a change.
  EXPECT_EQ(log.wait_for(2), (std::vector<int>{1, 2}));
  EXPECT_EQ(watcher_threads(), threads_before + 1);

  // Identical content, and content differing only in line breaks, trigger nothing.
  ASSERT_TRUE(dir->atomic_write("meta.json", as_bytes("{\"opstamp\": 1}\n")).has_value());
  std::this_thread::sleep_for(700ms);
  ASSERT_TRUE(dir->atomic_write("meta.json", as_bytes("{\"opstamp\":\r\n 1}")).has_value());
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(log.calls().size(), 2u);

  ASSERT_TRUE(dir->atomic_write("meta.json", as_bytes("{\"opstamp\": 2}\n")).has_value());
  EXPECT_EQ(log.wait_for(4), (std::vector<int>{1, 2, 1, 2}));

  // A dropped subscription is not called any more.
  *s1 = WatchSubscription();
  ASSERT_TRUE(dir->atomic_write("meta.json", as_bytes("{\"opstamp\": 3}\n")).has_value());
  EXPECT_EQ(log.wait_for(5), (std::vector<int>{1, 2, 1, 2, 2}));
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
