#include "shell/runtime.h"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace shell::runtime {
namespace {

class Workers {
 public:
  Workers() : guard_(asio::make_work_guard(io_)) {
    count_ = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count_; ++i) {
      std::thread([this] { io_.run(); }).detach();
    }
  }
  asio::io_context& io() { return io_; }
  unsigned count() const { return count_; }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  unsigned count_ = 0;
};

// Elastic pool: a queue, a set of threads that wait on it, and a new thread whenever work
// arrives while no idle thread is left to take it. An idle thread that has been woken but
// has not yet taken its item still counts as idle, so work is handed to idle threads only
// while there are more of them than items waiting.
class BlockingPool {
 public:
  void post(std::function<void()> work) {
    std::unique_lock lock(mu_);
    queue_.push_back(std::move(work));
    if (queue_.size() <= idle_) {
      cv_.notify_one();
      return;
    }
    std::thread([this] { loop(); }).detach();
  }

 private:
  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        ++idle_;
        bool woke = cv_.wait_for(lock, std::chrono::seconds(10), [this] { return !queue_.empty(); });
        --idle_;
        if (!woke) return;
      }
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;  // guarded by mu_
  unsigned idle_ = 0;                        // guarded by mu_
};

Workers& workers() {
  static auto* w = new Workers();  // never destroyed: tasks may still run at exit
  return *w;
}

BlockingPool& blocking() {
  static auto* p = new BlockingPool();
  return *p;
}

}  // namespace

asio::io_context& io() { return workers().io(); }

void spawn(std::function<void()> task) { asio::post(workers().io(), std::move(task)); }

void spawn_blocking(std::function<void()> work) { blocking().post(std::move(work)); }

unsigned worker_count() { return workers().count(); }

}  // namespace shell::runtime
