#include "directory/watch_callback.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "common/log.h"
#include "common/concurrency/thread_name.h"

namespace sevrik {

namespace {
constexpr std::string_view kTarget = "sevrik::directory::watch_event_router";
}  // namespace

WatchSubscription WatchCallbackList::subscribe(WatchCallback callback) {
  auto shared = std::make_shared<const WatchCallback>(std::move(callback));
  std::unique_lock lock(mutex_);
  callbacks_.push_back(shared);
  return WatchSubscription(std::move(shared));
}

size_t WatchCallbackList::entry_count() const {
  std::shared_lock lock(mutex_);
  return callbacks_.size();
}

FutureResult<void> WatchCallbackList::broadcast() {
  std::vector<std::shared_ptr<const WatchCallback>> live;
  {
    std::unique_lock lock(mutex_);
    size_t i = 0;
    while (i < callbacks_.size()) {
      if (auto callback = callbacks_[i].lock()) {
        live.push_back(std::move(callback));
        ++i;
      } else {
        // Swap-remove, then look at the same position again.
        callbacks_[i] = std::move(callbacks_.back());
        callbacks_.pop_back();
      }
    }
  }
  auto [sender, result] = FutureResult<void>::create("One of the callback panicked.");
  if (live.empty()) {
    sender.send({});
    return std::move(result);
  }
  try {
    std::thread([sender = std::move(sender), live = std::move(live)]() mutable {
      set_current_thread_name("watch-callbacks");
      try {
        for (const auto& callback : live) (*callback)();
      } catch (...) {
        // The sender is dropped unsent: the waiter gets the failure text.
        return;
      }
      // Let go of the callbacks before reporting, so that a subscription dropped after the
      // wait really ends its callback.
      live.clear();
      sender.send({});
    }).detach();
  } catch (const std::system_error& e) {
    if (log::enabled(log::Level::Error, kTarget)) {
      log::write(log::Level::Error, kTarget,
                 std::string("Failed to spawn thread to call watch callbacks. Cause: ") + "Os { code: " +
                     std::to_string(e.code().value()) + ", message: \"" + e.what() + "\" }");
    }
  }
  return std::move(result);
}

}  // namespace sevrik
