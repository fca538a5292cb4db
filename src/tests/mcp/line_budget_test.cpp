/*
 * Feeds tables of arrival times to a LineBudget of two lines per 1000 ms and compares the admit
 * and drop pattern as text. Arrivals are offsets from one start instant passed to admit, so the
 * cases run without sleeping.
 */
#include "mcp/line_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrin_zaza_lib::mcp {
namespace {

using std::chrono::milliseconds;

struct Case {
  const char* name;
  std::vector<int> arrivals_ms;  // when each line arrives
  std::string expected;          // per line: "w" written, "d" dropped, "N+w" written after N dropped
  std::size_t left_over;         // dropped and not reported at the end
};

TEST(LineBudget, WritesAFewLinesPerWindowAndCountsTheRest) {
  const Case cases[] = {
      {"within the budget", {0, 10}, "w w", 0},
      {"over the budget in one window", {0, 1, 2, 3}, "w w d d", 2},
      {"the count comes with the next line let through", {0, 100, 200, 300, 1500}, "w w d d 2+w", 0},
      {"a window opens with the first line after the last closed", {0, 999, 1000, 1001, 1999}, "w w w w d", 1},
      {"quiet sources are never limited", {0, 5000, 10000}, "w w w", 0},
  };
  for (const auto& c : cases) {
    LineBudget budget(2, milliseconds(1000));
    const auto start = LineBudget::Clock::now();
    std::string got;
    for (int at : c.arrivals_ms) {
      // Preset to 99 so that an admitting call which left the count untouched would show up as
      // "99+w".
      std::size_t dropped = 99;
      // With arrivals 0, 999, 1000, 1001 and 1999, the third opens a new window, so 1999 is its
      // third line and is dropped.
      bool admitted = budget.admit(start + milliseconds(at), dropped);
      if (!got.empty()) got += " ";
      if (!admitted) {
        got += "d";
      } else {
        got += dropped > 0 ? std::to_string(dropped) + "+w" : "w";
      }
    }
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(budget.take_dropped(), c.left_over) << c.name;
    EXPECT_EQ(budget.take_dropped(), 0u) << c.name << ": the count starts again";
  }
}

}  // namespace
}  // namespace tovrin_zaza_lib::mcp
