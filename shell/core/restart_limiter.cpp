/*
 * Allows a restart after a delay that doubles with each end still inside the window, and refuses
 * for good once those ends outnumber the policy's maximum.
 */
#include "shell/restart_limiter.h"

namespace shell {

RestartLimiter::RestartLimiter(Policy policy, Clock clock) : policy_(policy), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

std::optional<std::chrono::milliseconds> RestartLimiter::next_restart() {
  if (given_up_) return std::nullopt;
  const auto now = clock_();
  while (!ends_.empty() && now - ends_.front() >= policy_.window) ends_.pop_front();
  ends_.push_back(now);
  const int n = static_cast<int>(ends_.size());
  if (n > policy_.max_restarts) {
    given_up_ = true;
    return std::nullopt;
  }
  // The third end in the window waits 4 times first_delay.
  return policy_.first_delay * (std::int64_t{1} << (n - 1));
}

}  // namespace shell
