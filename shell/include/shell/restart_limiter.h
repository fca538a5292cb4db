// How often the shell reloads a window whose page's web process ended abnormally (a crash, or
// the memory limit). A page that cannot be drawn on a machine ends its process again at once;
// reloading it without end would keep a core busy and fill the log. So the reloads back off,
// and after a few within a short window they stop: the window then shows a native message
// instead of the page (shell/core/app.cpp).
//
//   RestartLimiter limiter;                        // the default policy below
//   if (auto delay = limiter.next_restart()) {     // on every abnormal end of the process
//     reload after *delay;
//   } else {
//     give up: show the message;                   // and every later call answers nothing too
//   }
//
// Policy: each abnormal end counts; ends older than `window` are forgotten. The n-th end
// still counted (n = 1, 2, …) is answered with a reload after first_delay × 2^(n−1), as long
// as n ≤ max_restarts; the end after those is answered with nothing, and from then on the
// limiter stays given up.
//
// Thread safety: none; one limiter per window, used on the GTK main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace shell {

struct RestartPolicy {
  int max_restarts = 3;
  std::chrono::milliseconds window{60'000};
  std::chrono::milliseconds first_delay{500};
};

class RestartLimiter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Policy = RestartPolicy;

  // `clock` null: std::chrono::steady_clock::now.
  explicit RestartLimiter(Policy policy = {}, Clock clock = nullptr);

  // Records an abnormal end now. The delay before the reload, or nothing: do not reload.
  std::optional<std::chrono::milliseconds> next_restart();

  // True once a call has answered nothing.
  bool given_up() const { return given_up_; }

  // How many ends are counted now (within the window), the last one included.
  int recent_ends() const { return static_cast<int>(ends_.size()); }

  const Policy& policy() const { return policy_; }

 private:
  Policy policy_;
  Clock clock_;
  std::deque<std::chrono::steady_clock::time_point> ends_;  // within the window, oldest first
  bool given_up_ = false;
};

}  // namespace shell
