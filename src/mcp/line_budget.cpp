/*
 * Counts lines in a fixed window that restarts lazily, on the first line to arrive after it has
 * run out.
 */
#include "mcp/line_budget.h"

namespace tovrin_zaza_lib::mcp {

bool LineBudget::admit(Clock::time_point now, std::size_t& dropped) {
  dropped = 0;
  if (!open_ || now - window_start_ >= window_) {
    open_ = true;
    window_start_ = now;
    // `dropped_` survives the restart, so this line reports the old window's losses.
    written_ = 0;
  }
  if (written_ >= per_window_) {
    ++dropped_;
    return false;
  }
  ++written_;
  dropped = take_dropped();
  return true;
}

std::size_t LineBudget::take_dropped() {
  std::size_t n = dropped_;
  dropped_ = 0;
  return n;
}

}  // namespace tovrin_zaza_lib::mcp
