// The structural rendering of floats: shortest round-trip text, ".0" on whole numbers, and
// the float overload shortest for a float rather than for the double it widens to.
#include <gtest/gtest.h>

#include <limits>

#include "common/debug_format.h"

namespace sevrik {
namespace {

TEST(DebugFloat, ShortestTextWithAPointOnWholeNumbers) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},       {-3.0, "-3.0"},   {0.0, "0.0"},   {-0.0, "-0.0"},
      {0.75, "0.75"},     {1e20, "1e+20"},  {1.5e-7, "1.5e-07"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_float(c.value), c.text) << c.text;
}

TEST(DebugFloat, FloatOverloadIsShortestForAFloat) {
  EXPECT_EQ(debug_float(0.1f), "0.1");
  EXPECT_EQ(debug_float(static_cast<double>(0.1f)), "0.10000000149011612");
  EXPECT_EQ(debug_float(1.0f), "1.0");
}

}  // namespace
}  // namespace sevrik
