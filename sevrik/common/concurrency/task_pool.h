// TaskPool: a fixed set of named threads that run queued jobs in queue order (FIFO).
//
// With one thread the jobs run strictly one after another, which is how the segment
// updater serialises every change of the segment set. Names are given per thread index
// ("merge_thread_" + index, or one fixed name) and cut to the 15 bytes Linux keeps.
//
// Destroying the pool runs the jobs still queued, then joins its threads. It may be
// destroyed from inside one of its own jobs (the last owner of the object holding the
// pool can be a job): that thread is then detached instead of joined and ends on its own
// once the queue is empty.
//
// Thread safety: `spawn`, `wait_idle` and the destructor may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"

namespace sevrik {

class TaskPool {
 public:
  // Starts `num_threads` threads, thread i named by `name(i)`. Fails with SystemError when a
  // thread cannot be started (the ones started are stopped): its text is `failure_text`, or
  // without one the failure's own display text, as for an OS error ("Resource temporarily
  // unavailable (os error 11)").
  static Result<std::unique_ptr<TaskPool>> create(size_t num_threads, const std::function<std::string(size_t)>& name,
                                                  const std::optional<std::string>& failure_text);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `job`.
  void spawn(std::function<void()> job);
  // Waits until no job is queued or running. Must not be called from one of the pool's jobs.
  void wait_idle();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;  // guarded by mutex
    size_t running = 0;                      // guarded by mutex
    bool stopping = false;                   // guarded by mutex
  };
  TaskPool() : state_(std::make_shared<State>()) {}
  static void run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;  // shared with the threads, which may outlive the pool
  std::vector<std::thread> threads_;
};

}  // namespace sevrik
