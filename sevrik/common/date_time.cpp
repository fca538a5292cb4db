/*
 * Converts between a signed 64-bit count of nanoseconds since 1970 and counts of coarser units,
 * UTC calendar fields and RFC 3339 text. Text is read field by field with a moving position;
 * from_utc then checks the ranges and builds the count, and the zone offset is subtracted last.
 * Writing goes the other way: the count is split into days and a second of the day before
 * civil_from_days finds the date. Coarser counts clamp on overflow, while calendar fields and text
 * give none.
 */
#include "common/date_time.h"

#include <cstdio>
#include <limits>

namespace sevrik {

std::string_view precision_word(DateTimePrecision precision) {
  switch (precision) {
    case DateTimePrecision::Seconds: return "seconds";
    case DateTimePrecision::Milliseconds: return "milliseconds";
    case DateTimePrecision::Microseconds: return "microseconds";
    case DateTimePrecision::Nanoseconds: return "nanoseconds";
  }
  return "seconds";
}

std::optional<DateTimePrecision> precision_from_word(std::string_view word) {
  if (word == "seconds") return DateTimePrecision::Seconds;
  if (word == "milliseconds") return DateTimePrecision::Milliseconds;
  if (word == "microseconds") return DateTimePrecision::Microseconds;
  if (word == "nanoseconds") return DateTimePrecision::Nanoseconds;
  return std::nullopt;
}

namespace {

constexpr int64_t kNanosPerSec = 1'000'000'000;

// The sign of value alone picks the end to clamp to, so factor must be positive. For example,
// 10'000'000'000 seconds would need 10^19 nanoseconds, above the limit of about 9.22 * 10^18, and
// gives the largest instant.
DateTime scaled(int64_t value, int64_t factor) {
  int64_t out = 0;
  if (__builtin_mul_overflow(value, factor, &out)) {
    out = value < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return DateTime::from_timestamp_nanos(out);
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March here, so January and February belong to the year before and a
  // leap day comes last in its year.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years: year -1 falls in era -1,
  // which keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 1970-01-01, era is 4 and doe is 135080, so 584388 + 135080 - 719468 gives 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of days_from_civil, also for days before 1970. Day 0 gives era 4, doe 135080, yoe 369,
// doy 306 and mp 10, hence 1970-01-01.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March as 0, so 10 and 11 are January and February, which the next line
  // moves into the following calendar year.
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month indexes the table, so it must be 1 to 12; from_utc checks that before calling.
unsigned days_in_month(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `n` decimal digits at `pos`.
bool digits(std::string_view s, size_t& pos, size_t n, unsigned& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<unsigned>(c - '0');
  }
  pos += n;
  return true;
}

bool expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

DateTime DateTime::from_timestamp_micros(int64_t micros) { return scaled(micros, 1000); }
DateTime DateTime::from_timestamp_millis(int64_t millis) { return scaled(millis, 1'000'000); }
DateTime DateTime::from_timestamp_secs(int64_t secs) { return scaled(secs, kNanosPerSec); }

std::optional<DateTime> DateTime::from_utc(int64_t year, unsigned month, unsigned day, unsigned hour,
                                           unsigned minute, unsigned second, uint32_t nanosecond) {
  if (month < 1 || month > 12 || day < 1 || year < -1'000'000 || year > 1'000'000) return std::nullopt;
  if (day > days_in_month(year, month) || hour > 23 || minute > 59 || second > 59 || nanosecond >= kNanosPerSec) {
    return std::nullopt;
  }
  // 128 bits are needed because a year near the accepted limit of 1'000'000 gives about 3 * 10^22
  // nanoseconds; the range check below can then compare the exact value.
  const __int128 secs = static_cast<__int128>(days_from_civil(year, month, day)) * 86400 + hour * 3600 +
                        minute * 60 + second;
  const __int128 nanos = secs * kNanosPerSec + nanosecond;
  if (nanos < std::numeric_limits<int64_t>::min() || nanos > std::numeric_limits<int64_t>::max()) return std::nullopt;
  return DateTime(static_cast<int64_t>(nanos));
}

std::optional<DateTime> DateTime::parse_rfc3339(std::string_view s) {
  size_t pos = 0;
  unsigned year, month, day, hour, minute, second;
  if (!digits(s, pos, 4, year) || !expect(s, pos, '-') || !digits(s, pos, 2, month) || !expect(s, pos, '-') ||
      !digits(s, pos, 2, day)) {
    return std::nullopt;
  }
  if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return std::nullopt;
  ++pos;
  if (!digits(s, pos, 2, hour) || !expect(s, pos, ':') || !digits(s, pos, 2, minute) || !expect(s, pos, ':') ||
      !digits(s, pos, 2, second)) {
    return std::nullopt;
  }
  uint32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t n = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits after the ninth are consumed but dropped, so a longer fraction is cut, not rounded,
      // and nanos stays below 10^9.
      if (n < 9) nanos = nanos * 10 + static_cast<uint32_t>(s[pos] - '0');
      ++n;
      ++pos;
    }
    if (n == 0) return std::nullopt;
    // Scales a short fraction to nanoseconds: ".52" gives 52 with n = 2, and seven multiplications
    // make it 520000000.
    for (size_t i = n; i < 9; ++i) nanos *= 10;
  }
  int64_t offset_secs = 0;
  if (pos >= s.size()) return std::nullopt;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const bool negative = s[pos] == '-';
    ++pos;
    unsigned oh, om;
    if (!digits(s, pos, 2, oh) || !expect(s, pos, ':') || !digits(s, pos, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset_secs = (negative ? -1 : 1) * static_cast<int64_t>(oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  // Text left over after the zone makes the whole input invalid.
  if (pos != s.size()) return std::nullopt;
  auto local = from_utc(year, month, day, hour, minute, second, nanos);
  if (!local) return std::nullopt;
  int64_t out = 0;
  // The offset is local time minus UTC, so it is subtracted: 16:39:57-08:00 has offset -28800 and
  // becomes 00:39:57 UTC on the next day.
  if (__builtin_sub_overflow(local->nanos_, offset_secs * kNanosPerSec, &out)) return std::nullopt;
  return DateTime(out);
}

DateTime DateTime::truncate(DateTimePrecision precision) const {
  switch (precision) {
    // Integer division drops the remainder toward zero, so an instant before 1970 moves later:
    // -1.5 seconds becomes -1 second.
    case DateTimePrecision::Seconds: return DateTime(nanos_ / kNanosPerSec * kNanosPerSec);
    case DateTimePrecision::Milliseconds: return DateTime(nanos_ / 1'000'000 * 1'000'000);
    case DateTimePrecision::Microseconds: return DateTime(nanos_ / 1000 * 1000);
    case DateTimePrecision::Nanoseconds: return *this;
  }
  return *this;
}

std::string DateTime::to_rfc3339() const {
  int64_t secs = nanos_ / kNanosPerSec;
  int64_t frac = nanos_ % kNanosPerSec;
  // The remainder of a negative count is negative, so one second is borrowed, and likewise one day
  // below. A count of -1 becomes second -1 with fraction 999999999, then day -1 with second 86399:
  // 1969-12-31T23:59:59.999999999Z.
  if (frac < 0) {
    frac += kNanosPerSec;
    --secs;
  }
  int64_t days = secs / 86400;
  int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  char buf[80];
  int n;
  if (y >= 0 && y <= 9999) {
    n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                      static_cast<long long>(rem / 3600), static_cast<long long>(rem / 60 % 60),
                      static_cast<long long>(rem % 60));
  } else {
    n = std::snprintf(buf, sizeof buf, "%+05lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                      static_cast<long long>(rem / 3600), static_cast<long long>(rem / 60 % 60),
                      static_cast<long long>(rem % 60));
  }
  std::string out(buf, static_cast<size_t>(n));
  // A non-zero fraction has a non-zero digit, so removing trailing zeros stops before the point:
  // 120000000 is written as ".12".
  if (frac != 0) {
    char fbuf[16];
    std::snprintf(fbuf, sizeof fbuf, ".%09lld", static_cast<long long>(frac));
    std::string f(fbuf);
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  out += 'Z';
  return out;
}

}  // namespace sevrik
