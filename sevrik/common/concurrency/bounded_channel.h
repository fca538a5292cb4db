// BoundedChannel: a multi-producer, multi-consumer queue with a fixed capacity, used to
// hand blocks to the document store's compressor thread and documents to the index
// writer's workers.
//
// Both ends can be copied; each value is received by exactly one receiving end. `send`
// waits while the queue is full and fails (returns false, dropping the value) once every
// receiving end is gone; `recv` waits for a value and returns none once every sending end
// is gone and the queue is empty. Dropping the last end of a side closes that side.
//
// Thread safety: the ends may be used from different threads; each end by one thread at a
// time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace sevrik {

template <typename T>
class BoundedChannel {
  struct State {
    explicit State(size_t cap) : capacity(cap) {}
    const size_t capacity;
    std::mutex mutex;
    std::condition_variable not_full;
    std::condition_variable not_empty;
    std::deque<T> queue;       // guarded by mutex
    size_t senders = 1;        // guarded by mutex
    size_t receivers = 1;      // guarded by mutex
    bool receiver_alive = true;  // guarded by mutex; receivers > 0
  };

 public:
  class Sender {
   public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) {
      if (state_) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
      }
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
      std::swap(state_, other.state_);
      return *this;
    }
    ~Sender() { close(); }

    // Queues `value`, waiting while the queue is full. False when the receiver is gone.
    bool send(T value) {
      if (!state_) return false;
      std::unique_lock lock(state_->mutex);
      state_->not_full.wait(lock, [&] { return !state_->receiver_alive || state_->queue.size() < state_->capacity; });
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
      state_->not_empty.notify_one();
      return true;
    }
    // Closes this end now.
    void close() {
      if (!state_) return;
      {
        std::lock_guard lock(state_->mutex);
        if (--state_->senders == 0) state_->not_empty.notify_all();
      }
      state_.reset();
    }

   private:
    friend class BoundedChannel;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver() = default;
    Receiver(const Receiver& other) : state_(other.state_) {
      if (state_) {
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
      }
    }
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      close();
      state_ = std::move(other.state_);
      return *this;
    }
    ~Receiver() { close(); }

    // The next value, waiting for one; none once every sender is gone and the queue is empty.
    std::optional<T> recv() {
      if (!state_) return std::nullopt;
      std::unique_lock lock(state_->mutex);
      state_->not_empty.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
      if (state_->queue.empty()) return std::nullopt;
      std::optional<T> value(std::in_place, std::move(state_->queue.front()));
      state_->queue.pop_front();
      state_->not_full.notify_one();
      return value;
    }
    // Closes this end now. When it was the last receiving end, queued values are dropped
    // and waiting senders fail.
    void close() {
      if (!state_) return;
      std::deque<T> dropped;
      {
        std::lock_guard lock(state_->mutex);
        if (--state_->receivers == 0) {
          state_->receiver_alive = false;
          dropped.swap(state_->queue);
          state_->not_full.notify_all();
        }
      }
      state_.reset();
    }

   private:
    friend class BoundedChannel;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  // A new channel holding at most `capacity` (> 0) values.
  static std::pair<Sender, Receiver> create(size_t capacity) {
    auto state = std::make_shared<State>(capacity);
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace sevrik
