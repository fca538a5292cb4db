// How much of a noisy source reaches our log: at most `per_window` lines in each window of
// time (a window opens with the first line after the last one closed). Lines over the
// budget are counted instead of written, and the count is handed out with the next line
// let through, or at the end, so the log says how much it left out.
//
// Example, 2 lines per second: lines at 0.0 s, 0.1 s, 0.2 s, 0.3 s and 1.5 s write the
// first two, drop two, and the line at 1.5 s is written after a note of 2 dropped lines.
//
// Thread safety: none; one reader owns a budget.
#pragma once

#include <chrono>
#include <cstddef>

namespace tovrin_zaza_lib::mcp {

class LineBudget {
 public:
  using Clock = std::chrono::steady_clock;

  LineBudget(std::size_t per_window, std::chrono::milliseconds window) : per_window_(per_window), window_(window) {}

  // Whether a line arriving at `now` may be written. When it may, `dropped` receives the
  // number of lines dropped since the last one written (to be reported before it).
  bool admit(Clock::time_point now, std::size_t& dropped);

  // Lines dropped and not yet reported; the count starts again at zero.
  std::size_t take_dropped();

 private:
  const std::size_t per_window_;
  const std::chrono::milliseconds window_;
  bool open_ = false;
  Clock::time_point window_start_{};
  std::size_t written_ = 0;  // in the open window
  std::size_t dropped_ = 0;  // not yet reported
};

}  // namespace tovrin_zaza_lib::mcp
