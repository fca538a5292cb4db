/*
 * Checks a timestamp held as signed 64-bit nanoseconds since 1970 in UTC: building it from
 * calendar fields, printing and parsing RFC 3339 text, cutting it to a coarser precision and
 * converting between units. Invalid dates and values outside the range come back empty from the
 * builder and the parser, while the conversion from seconds clamps.
 */
#include "common/date_time.h"

#include <gtest/gtest.h>

namespace sevrik {
namespace {

TEST(DateTimeTest, FromUtcAndText) {
  auto dt = DateTime::from_utc(2024, 2, 29, 13, 4, 5, 120'000'000);
  ASSERT_TRUE(dt);
  // Trailing zeros of the fraction are dropped, so 120'000'000 nanoseconds print as .12, and a
  // zero fraction prints no point at all.
  EXPECT_EQ(dt->to_rfc3339(), "2024-02-29T13:04:05.12Z");
  EXPECT_EQ(DateTime().to_rfc3339(), "1970-01-01T00:00:00Z");
  // Times before 1970 must round down to the earlier second: -1 becomes second -1 plus 999'999'999
  // nanoseconds. Division toward zero would give second 0 with a negative fraction.
  EXPECT_EQ(DateTime::from_timestamp_nanos(-1).to_rfc3339(), "1969-12-31T23:59:59.999999999Z");
  EXPECT_FALSE(DateTime::from_utc(2023, 2, 29));
  EXPECT_FALSE(DateTime::from_utc(2023, 13, 1));
  EXPECT_FALSE(DateTime::from_utc(2300, 1, 1));  // beyond 64-bit nanoseconds
  // The 64-bit range ends in April 2262, so the first day of that year still fits.
  EXPECT_TRUE(DateTime::from_utc(2262, 1, 1));
}

TEST(DateTimeTest, ParseRfc3339) {
  struct Case {
    const char* text;
    std::optional<int64_t> nanos;
  };
  // Offsets are subtracted to reach UTC: 01:00 at +01:00 is midnight, and 16:00 at -08:00 is
  // midnight of the next day. Fraction digits past the ninth are cut off, so a tenth digit is
  // accepted but has no effect.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:01.5Z", 1'500'000'000},
      {"1970-01-01t00:00:01z", 1'000'000'000},
      {"1970-01-01 01:00:00+01:00", 0},
      {"1969-12-31T16:00:00-08:00", 0},
      {"1970-01-01T00:00:00.1234567891Z", 123'456'789},
      {"1970-01-01T00:00:00", std::nullopt},
      {"1970-01-01T00:00:00.Z", std::nullopt},
      {"1970-1-01T00:00:00Z", std::nullopt},
      {"1970-01-01T24:00:00Z", std::nullopt},
      {"1970-01-01T00:00:00Zjunk", std::nullopt},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto dt = DateTime::parse_rfc3339(c.text);
    if (c.nanos) {
      ASSERT_TRUE(dt);
      EXPECT_EQ(dt->into_timestamp_nanos(), *c.nanos);
    } else {
      EXPECT_FALSE(dt);
    }
  }
}

TEST(DateTimeTest, TruncateAndScale) {
  const auto dt = DateTime::from_timestamp_nanos(1'234'567'891);
  EXPECT_EQ(dt.truncate(DateTimePrecision::Seconds).into_timestamp_nanos(), 1'000'000'000);
  EXPECT_EQ(dt.truncate(DateTimePrecision::Milliseconds).into_timestamp_nanos(), 1'234'000'000);
  EXPECT_EQ(dt.truncate(DateTimePrecision::Microseconds).into_timestamp_nanos(), 1'234'567'000);
  EXPECT_EQ(dt.into_timestamp_micros(), 1'234'567);
  EXPECT_EQ(DateTime::from_timestamp_micros(5).into_timestamp_nanos(), 5000);
  // INT64_MAX seconds times 10^9 does not fit, so the result saturates at the largest value
  // instead of wrapping.
  EXPECT_EQ(DateTime::from_timestamp_secs(INT64_MAX).into_timestamp_nanos(), INT64_MAX);
  EXPECT_EQ(precision_from_word("milliseconds"), DateTimePrecision::Milliseconds);
  EXPECT_EQ(precision_from_word("hours"), std::nullopt);
  EXPECT_EQ(precision_word(DateTimePrecision::Nanoseconds), "nanoseconds");
}

}  // namespace
}  // namespace sevrik
