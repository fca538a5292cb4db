// The single-thread executor: results in argument order, the first failure ends the run.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/executor.h"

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

}  // namespace
}  // namespace sevrik
