#include "shell/restart_limiter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace shell {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A clock the test moves by hand.
struct FakeClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  RestartLimiter::Clock clock() {
    return [this] { return now; };
  }
};

TEST(RestartLimiter, ReloadsBackOffAndStopAfterTheLimitWithinTheWindow) {
  FakeClock time;
  RestartLimiter limiter({.max_restarts = 3, .window = 60s, .first_delay = 500ms}, time.clock());
  EXPECT_EQ(limiter.next_restart(), std::optional(milliseconds(500)));
  time.now += 5s;
  EXPECT_EQ(limiter.next_restart(), std::optional(milliseconds(1000)));
  time.now += 5s;
  EXPECT_EQ(limiter.next_restart(), std::optional(milliseconds(2000)));
  EXPECT_FALSE(limiter.given_up());
  time.now += 5s;
  EXPECT_EQ(limiter.next_restart(), std::nullopt);
  EXPECT_TRUE(limiter.given_up());
  // Given up for good: even long after, nothing reloads again.
  time.now += 1h;
  EXPECT_EQ(limiter.next_restart(), std::nullopt);
}

TEST(RestartLimiter, EndsOlderThanTheWindowAreForgotten) {
  FakeClock time;
  RestartLimiter limiter({.max_restarts = 3, .window = 60s, .first_delay = 500ms}, time.clock());
  struct Step {
    std::chrono::seconds after;  // since the previous end
    std::optional<milliseconds> expected;
    int counted;
  };
  const Step steps[] = {
      {0s, 500ms, 1},
      {30s, 1000ms, 2},
      {30s, 1000ms, 2},   // the first end is exactly a window old: forgotten
      {59s, 1000ms, 2},   // only the one 59 s ago still counts
      {120s, 500ms, 1},   // a page that ran for long starts over
      {1s, 1000ms, 2},
      {1s, 2000ms, 3},
      {1s, std::nullopt, 4},
  };
  int i = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE("end " + std::to_string(++i));
    time.now += step.after;
    EXPECT_EQ(limiter.next_restart(), step.expected);
    EXPECT_EQ(limiter.recent_ends(), step.counted);
  }
}

TEST(RestartLimiter, ALimitOfNoneNeverReloads) {
  FakeClock time;
  RestartLimiter limiter({.max_restarts = 0, .window = 60s, .first_delay = 500ms}, time.clock());
  EXPECT_EQ(limiter.next_restart(), std::nullopt);
  EXPECT_TRUE(limiter.given_up());
}

}  // namespace
}  // namespace shell
