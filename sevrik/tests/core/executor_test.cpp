// The executor: the single-thread form (results in argument order, the first failure ends
// the run) and the pool form (results in argument order whatever the completion order).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/executor.h"

#include <pthread.h>
#include <sys/resource.h>

namespace sevrik {
namespace {

TEST(Executor, MapsInOrderOnTheCallersThreadAndStopsAtTheFirstFailure) {
  const auto executor = Executor::single_thread();
  std::vector<int> visited;
  const auto caller = std::this_thread::get_id();
  auto square = [&](const int& v) -> Result<int> {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    visited.push_back(v);
    if (v < 0) return fail(SevrikError::internal_error("negative " + std::to_string(v)));
    return v * v;
  };

  auto all = executor->map(square, std::vector<int>{3, 1, 2});
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(*all, (std::vector<int>{9, 1, 4}));

  visited.clear();
  auto failed = executor->map(square, std::vector<int>{1, -2, 3, -4});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "negative -2");
  EXPECT_EQ(visited, (std::vector<int>{1, -2}));

  EXPECT_TRUE(executor->map(square, std::vector<int>{})->empty());
}

std::string current_thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Each job waits until the jobs of later arguments have finished, so they complete in
// reverse order; the results still come back in argument order, from the pool's threads.
TEST(Executor, PoolReturnsResultsInArgumentOrderWhateverTheCompletionOrder) {
  auto pool = Executor::multi_thread(4, "sevrik-test-");
  ASSERT_TRUE(pool.has_value()) << pool.error().to_string();
  EXPECT_FALSE((*pool)->is_single_thread());
  std::mutex mutex;
  std::condition_variable changed;
  int finished_from = 4;  // arguments >= this have finished; guarded by mutex
  std::set<std::string> names;
  auto job = [&](const int& i) -> Result<int> {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return finished_from == i + 1; });
    names.insert(current_thread_name());
    finished_from = i;
    changed.notify_all();
    return i * 10;
  };
  auto results = (*pool)->map(job, std::vector<int>{0, 1, 2, 3});
  ASSERT_TRUE(results.has_value());
  EXPECT_EQ(*results, (std::vector<int>{0, 10, 20, 30}));
  EXPECT_EQ(names, (std::set<std::string>{"sevrik-test-0", "sevrik-test-1", "sevrik-test-2", "sevrik-test-3"}));
}

TEST(Executor, PoolReportsTheEarliestFailureAndAJobWithoutResult) {
  auto pool = Executor::multi_thread(2, "sevrik-test-");
  ASSERT_TRUE(pool.has_value());
  auto job = [](const int& i) -> Result<int> {
    if (i % 2 == 1) return fail(SevrikError::internal_error("odd " + std::to_string(i)));
    return i;
  };
  auto failed = (*pool)->map(job, std::vector<int>{0, 1, 2, 3});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "odd 1");

  auto throwing = [](const int& i) -> Result<int> {
    if (i == 2) throw std::runtime_error("boom");
    return i;
  };
  auto lost = (*pool)->map(throwing, std::vector<int>{0, 1, 2});
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error().kind(), SevrikError::Kind::InternalError);
  EXPECT_EQ(lost.error().text(), "One of the mapped execution failed.");
  EXPECT_TRUE((*pool)->map(job, std::vector<int>{})->empty());
}

// The process's address space in bytes (VmSize), 0 when it cannot be read.
uint64_t address_space_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// A pool whose threads cannot be started reports the failure of the thread library in its
// own words. Run in a fresh process, which has no cached thread stacks, and bounded to its
// current address space (which binds root too), so that no new thread stack fits.
TEST(Executor, APoolThatCannotStartItsThreadsReportsTheFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const uint64_t used = address_space_bytes();
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = used + (uint64_t{1} << 20);
        if (used == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
        auto pool = Executor::multi_thread(2, "sevrik-test-");
        if (pool) std::_Exit(3);
        std::fprintf(stderr, "[%s]\n", pool.error().to_string().c_str());
        std::_Exit(pool.error().kind() == SevrikError::Kind::SystemError ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "\\[System error\\.'[A-Za-z ]+ \\(os error [0-9]+\\)'\\]");
}

TEST(Executor, APoolWithoutThreadsIsRefused) {
  auto pool = Executor::multi_thread(0, "sevrik-test-");
  ASSERT_FALSE(pool.has_value());
  EXPECT_EQ(pool.error().to_string(), "An invalid argument was passed: 'An executor pool needs at least one thread.'");
}

}  // namespace
}  // namespace sevrik
