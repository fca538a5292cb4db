// Meta-file watching: checksums, the callback list, and the polling thread.
#include "directory/file_watcher.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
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

// Records which subscriber ran, in order, and lets a test wait for a number of calls. The
// record is shared with the callbacks, so one that runs late finds it alive.
class CallLog {
 public:
  WatchCallback callback(int id) {
    return [state = state_, id] {
      std::lock_guard lock(state->mutex);
      state->calls.push_back(id);
      state->cv.notify_all();
    };
  }
  // Waits until `n` calls were made (failing after a minute); returns the calls seen.
  std::vector<int> wait_for(size_t n) {
    std::unique_lock lock(state_->mutex);
    EXPECT_TRUE(state_->cv.wait_for(lock, 60s, [&] { return state_->calls.size() >= n; })) << "waiting for " << n;
    return state_->calls;
  }
  std::vector<int> calls() {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
  }
  void clear() {
    std::lock_guard lock(state_->mutex);
    state_->calls.clear();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> calls;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Waits until the watcher has made two more passes: the second began after this call, so
// it read the file as it is now and has run whatever callbacks that called for.
void wait_for_a_fresh_pass(const FileWatcher& watcher) {
  const uint64_t target = watcher.passes() + 2;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (watcher.passes() < target) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the watcher made no pass";
    std::this_thread::sleep_for(10ms);
  }
}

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
  FileWatcher watcher(tmp.path() / "meta.json");
  auto s1 = watcher.watch(log.callback(1));
  auto s2 = watcher.watch(log.callback(2));
  // The first pass counts as a change. It may run before the second subscription exists.
  ASSERT_FALSE(log.wait_for(1).empty());
  EXPECT_EQ(log.calls()[0], 1);
  // Two subscriptions, one new watcher thread.
  std::set<std::string> started;
  for (const auto& id : watcher_threads()) {
    if (!threads_before.contains(id)) started.insert(id);
  }
  EXPECT_EQ(started.size(), 1u);
  wait_for_a_fresh_pass(watcher);  // the first pass and its callbacks are over
  log.clear();

  // Identical content, and content differing only in line breaks, trigger nothing.
  ASSERT_TRUE(dir->atomic_write("meta.json", as_bytes("{\"opstamp\": 1}\n")).has_value());
  wait_for_a_fresh_pass(watcher);
  ASSERT_TRUE(dir->atomic_write("meta.json", as_bytes("{\"opstamp\":\r\n 1}")).has_value());
  wait_for_a_fresh_pass(watcher);
  EXPECT_TRUE(log.calls().empty());

  // A real change calls each subscriber once, in subscription order.
  ASSERT_TRUE(dir->atomic_write("meta.json", as_bytes("{\"opstamp\": 2}\n")).has_value());
  EXPECT_EQ(log.wait_for(2), (std::vector<int>{1, 2}));
  wait_for_a_fresh_pass(watcher);
  EXPECT_EQ(log.calls().size(), 2u);

  // A dropped subscription is not called any more.
  s1 = WatchSubscription();
  ASSERT_TRUE(dir->atomic_write("meta.json", as_bytes("{\"opstamp\": 3}\n")).has_value());
  EXPECT_EQ(log.wait_for(3), (std::vector<int>{1, 2, 2}));
}

TEST(FileWatcher, AFileThatVanishesAndComesBackIsComparedWithTheLastOneSeen) {
  TempDir tmp;
  const fs::path meta = tmp.path() / "meta.json";
  testing::write_file(meta, "v1");
  CallLog log;
  FileWatcher watcher(meta);
  auto subscription = watcher.watch(log.callback(1));
  EXPECT_EQ(log.wait_for(1).size(), 1u);

  // Gone: skipped, not a change. Back with the content last seen: still no change.
  fs::remove(meta);
  wait_for_a_fresh_pass(watcher);
  testing::write_file(meta, "v1");
  wait_for_a_fresh_pass(watcher);
  EXPECT_EQ(log.calls().size(), 1u);

  // Gone, then back with other content: one change.
  fs::remove(meta);
  wait_for_a_fresh_pass(watcher);
  testing::write_file(meta, "v2");
  EXPECT_EQ(log.wait_for(2).size(), 2u);
  wait_for_a_fresh_pass(watcher);
  EXPECT_EQ(log.calls().size(), 2u);
}

TEST(FileWatcher, StopsWhenDroppedAndSkipsAMissingFile) {
  TempDir tmp;
  const fs::path meta = tmp.path() / "meta.json";
  const std::set<std::string> threads_before = watcher_threads();
  CallLog log;
  WatchSubscription subscription;
  std::set<std::string> started;
  {
    FileWatcher watcher(meta);
    subscription = watcher.watch(log.callback(1));
    wait_for_a_fresh_pass(watcher);
    EXPECT_TRUE(log.calls().empty());  // no file yet
    testing::write_file(meta, "v1");
    EXPECT_EQ(log.wait_for(1).size(), 1u);
    for (const auto& id : watcher_threads()) {
      if (!threads_before.contains(id)) started.insert(id);
    }
    ASSERT_EQ(started.size(), 1u);
  }
  // The thread ends once the watcher is dropped, though a subscription still lives.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (watcher_threads().contains(*started.begin())) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the watcher thread did not stop";
    std::this_thread::sleep_for(10ms);
  }
  testing::write_file(meta, "v2");
  EXPECT_EQ(log.calls().size(), 1u);
}

}  // namespace
}  // namespace sevrik
