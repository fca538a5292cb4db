// The application's asynchronous runtime: one process-wide pool of worker threads that
// runs command tasks (an asio io_context, so tasks may use timers and asynchronous I/O),
// and a separate, elastic pool for blocking work (Git, recursive deletion, index builds),
// so that blocking work never starves the workers.
//
// Both pools are created on first use and live until the process ends; no task is
// cancelled or joined at exit.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <asio/io_context.hpp>

#include <functional>
#include <future>
#include <type_traits>

namespace shell::runtime {

// The io_context run by the worker threads (one per core, at least two).
asio::io_context& io();

// Runs `task` on a worker thread. Never blocks; the task is detached.
void spawn(std::function<void()> task);

// Runs `work` on the blocking pool: an idle blocking thread takes it, or a new one is
// started (threads that stay idle for ten seconds end). Never blocks the caller.
void spawn_blocking(std::function<void()> work);

// Runs `work` on the blocking pool and gives its result through a future. An exception
// that escapes `work` is stored in the future, so the caller reports it as a failure to
// join the blocking work.
template <typename F>
auto run_blocking(F work) -> std::future<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
  auto future = task->get_future();
  spawn_blocking([task] { (*task)(); });
  return future;
}

// Number of worker threads (fixed once the runtime exists).
unsigned worker_count();

}  // namespace shell::runtime
