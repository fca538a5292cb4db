// Change notification: WatchCallback, WatchSubscription and WatchCallbackList.
//
// A reader registers a WatchCallback and keeps the WatchSubscription it gets back; the
// callback runs on every broadcast for as long as the subscription (or a copy of it) is
// alive. The list holds callbacks only weakly, so dropping the subscription is all it takes
// to unregister.
//
// `broadcast` runs the live callbacks one after the other, in list order, on a new
// short-lived thread named "watch-callbacks", and returns a FutureResult that completes
// when they have all run. A callback that throws ends that thread: the callbacks after it
// do not run and the waiter gets SystemError "One of the callback panicked.".
//
// Thread safety: all operations may be called from any thread. Callbacks never run under
// the list's lock, so a callback may subscribe or drop subscriptions.
#pragma once

#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "common/concurrency/future_result.h"

namespace sevrik {

using WatchCallback = std::function<void()>;

class WatchSubscription {
 public:
  WatchSubscription() = default;
  explicit WatchSubscription(std::shared_ptr<const WatchCallback> callback) : callback_(std::move(callback)) {}

 private:
  std::shared_ptr<const WatchCallback> callback_;
};

class WatchCallbackList {
 public:
  // Registers `callback`; it stays registered while the returned subscription lives.
  WatchSubscription subscribe(WatchCallback callback);

  // Runs every live callback on a "watch-callbacks" thread; dead entries are removed first.
  // The result completes at once when there is no live callback.
  FutureResult<void> broadcast();

  // The number of entries, dead ones included (they go at the next broadcast).
  size_t entry_count() const;

 private:
  mutable std::shared_mutex mutex_;
  std::vector<std::weak_ptr<const WatchCallback>> callbacks_;  // guarded by mutex_
};

}  // namespace sevrik
