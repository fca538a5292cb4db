/*
 * Runs queued jobs on a fixed group of threads that share one state block, holding the queue, the
 * running count and the stop flag under a single mutex. One condition variable serves both workers
 * waiting for jobs and callers waiting for idleness, which is why changes wake every waiter.
 */
#include "common/concurrency/task_pool.h"

#include <system_error>

#include "common/concurrency/thread_name.h"
#include "common/io_error.h"

namespace sevrik {

Result<std::unique_ptr<TaskPool>> TaskPool::create(size_t num_threads, const std::function<std::string(size_t)>& name,
                                                   const std::optional<std::string>& failure_text) {
  std::unique_ptr<TaskPool> pool(new TaskPool());
  for (size_t i = 0; i < num_threads; ++i) {
    try {
      // Each thread owns a share of the state rather than a pointer to the pool, so a detached
      // worker can outlive the pool.
      pool->threads_.emplace_back([state = pool->state_] { run(state); });
      set_thread_name(pool->threads_.back(), name(i));
    } catch (const std::system_error& e) {
      // The pool's destructor stops the threads already started. A thread that cannot be
      // started reports the error number of the thread library.
      std::string text = failure_text ? *failure_text : IoError::from_errno(e.code().value()).to_string();
      return fail(SevrikError::system_error(std::move(text)));
    }
  }
  return pool;
}

void TaskPool::run(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->changed.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
    // Jobs still queued when stopping is set are run first, as the wait also ends for them.
    if (state->jobs.empty()) return;  // stopping and drained
    std::function<void()> job = std::move(state->jobs.front());
    state->jobs.pop_front();
    ++state->running;
    // Unlocked during the job, so other workers proceed and the job itself may call spawn.
    lock.unlock();
    job();
    job = nullptr;  // destroy what the job captured before counting it done
    lock.lock();
    --state->running;
    state->changed.notify_all();
  }
}

void TaskPool::spawn(std::function<void()> job) {
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
  }
  state_->changed.notify_all();
}

void TaskPool::wait_idle() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->jobs.empty() && state_->running == 0; });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  const auto self = std::this_thread::get_id();
  for (auto& thread : threads_) {
    // A thread cannot join itself, which would happen when a job drops the pool's last owner.
    if (thread.get_id() == self) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

}  // namespace sevrik
