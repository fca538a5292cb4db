// The runtime's blocking pool: work posted while the only idle thread is already claimed by
// earlier work gets a thread of its own instead of waiting behind that work.

#include "shell/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(BlockingPool, WorkPostedBehindLongWorkDoesNotWaitForIt) {
  // Leave one blocking thread idle.
  shell::runtime::run_blocking([] { return 0; }).get();
  std::this_thread::sleep_for(100ms);

  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  auto long_work = shell::runtime::run_blocking([released] { released.wait_for(30s); });
  auto quick_work = shell::runtime::run_blocking([] { return 42; });

  const bool quick_done = quick_work.wait_for(10s) == std::future_status::ready;
  release->set_value();
  long_work.wait_for(30s);
  ASSERT_TRUE(quick_done) << "quick work waited behind long work on the blocking pool";
  EXPECT_EQ(quick_work.get(), 42);
}

}  // namespace
