// Inventory<T>: keeps track of the objects of one kind that are still alive.
//
// `track` turns a value into a shared, immutable object and registers it; the object stays
// in the inventory exactly as long as some share of it exists, and leaves it when the last
// share is dropped (nothing has to unregister it). `list` takes a snapshot of the living
// objects, which the returned shares keep alive while the caller holds them.
//
//   Inventory<Generation> inventory;
//   std::shared_ptr<const Generation> g = inventory.track(Generation{...});
//   inventory.list();   // [g]
//   g.reset();
//   inventory.list();   // []
//
// Thread safety: every operation may be called from any thread; the list is guarded by the
// inventory's own lock, taken briefly by `track` and `list`. Shares are ordinary shared
// pointers and may be dropped on any thread.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace sevrik {

template <class T>
class Inventory {
 public:
  // Registers `value` and returns its first share.
  std::shared_ptr<const T> track(T value) {
    auto object = std::make_shared<const T>(std::move(value));
    std::lock_guard lock(mutex_);
    std::erase_if(objects_, [](const auto& weak) { return weak.expired(); });
    objects_.push_back(object);
    return object;
  }

  // Shares of every object still alive, in registration order.
  std::vector<std::shared_ptr<const T>> list() const {
    std::vector<std::shared_ptr<const T>> living;
    std::lock_guard lock(mutex_);
    std::erase_if(objects_, [&](const auto& weak) {
      auto object = weak.lock();
      if (!object) return true;
      living.push_back(std::move(object));
      return false;
    });
    return living;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::weak_ptr<const T>> objects_;  // guarded by mutex_
};

}  // namespace sevrik
