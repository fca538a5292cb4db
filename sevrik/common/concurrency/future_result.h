// FutureResult<T>: the result of work handed to another thread.
//
// It is either pending on a one-shot channel (the worker holds the matching
// OneshotSender) or an error known before any work started. `wait` blocks until the
// worker sends and returns what it sent; when the sender is destroyed without sending
// (the worker failed on the way), `wait` returns SystemError with the failure text given
// at creation.
//
//   auto [sender, future] = FutureResult<void>::create("One of the callback panicked.");
//   std::thread([s = std::move(sender)]() mutable { s.send({}); }).detach();
//   Result<void> r = future.wait();
//
// Thread safety: the sender and the future may live on different threads; each of them is
// used by one thread at a time.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/error.h"

namespace sevrik {

namespace detail {
template <typename T>
struct Oneshot {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<Result<T>> value;  // guarded by mutex
  bool sender_gone = false;        // guarded by mutex
};
}  // namespace detail

template <typename T>
class OneshotSender {
 public:
  explicit OneshotSender(std::shared_ptr<detail::Oneshot<T>> state) : state_(std::move(state)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotSender() { release(); }

  // Delivers the result; a second send is ignored.
  void send(Result<T> value) {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->value) state_->value.emplace(std::move(value));
    }
    state_->cv.notify_all();
    state_.reset();
  }

 private:
  void release() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_gone = true;
    }
    state_->cv.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::Oneshot<T>> state_;
};

template <typename T>
class FutureResult {
 public:
  // A pending result and the sender that completes it.
  static std::pair<OneshotSender<T>, FutureResult<T>> create(std::string failure_text) {
    auto state = std::make_shared<detail::Oneshot<T>>();
    return {OneshotSender<T>(state), FutureResult<T>(state, std::move(failure_text))};
  }
  // A result that is already an error.
  static FutureResult<T> from_error(SevrikError error) { return FutureResult<T>(std::move(error)); }

  // Blocks until the result is known; see the file comment.
  Result<T> wait() {
    if (error_) return std::unexpected(*error_);
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->value.has_value() || state_->sender_gone; });
    if (state_->value) return std::move(*state_->value);
    return std::unexpected(SevrikError::system_error(failure_text_));
  }

 private:
  FutureResult(std::shared_ptr<detail::Oneshot<T>> state, std::string failure_text)
      : state_(std::move(state)), failure_text_(std::move(failure_text)) {}
  explicit FutureResult(SevrikError error) : error_(std::move(error)) {}

  std::shared_ptr<detail::Oneshot<T>> state_;
  std::string failure_text_;
  std::optional<SevrikError> error_;
};

}  // namespace sevrik
