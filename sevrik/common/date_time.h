// DateTime: an instant as signed nanoseconds since 1970-01-01T00:00:00Z, with its RFC 3339
// text form; DateTimePrecision: the precision a date field keeps.
//
// Text form (also the debug form): "2024-01-02T03:04:05Z", with the fraction of a second
// written only when non-zero and without trailing zeros ("2024-01-02T03:04:05.12Z").
// Instants about 292 years or more from 1970 do not fit in 64 bits and are refused by the
// constructors that take civil dates or texts.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sevrik {

enum class DateTimePrecision : uint8_t { Seconds, Milliseconds, Microseconds, Nanoseconds };

// "seconds", "milliseconds", "microseconds", "nanoseconds".
std::string_view precision_word(DateTimePrecision precision);
// The precision of its word; none for any other text.
std::optional<DateTimePrecision> precision_from_word(std::string_view word);

class DateTime {
 public:
  constexpr DateTime() = default;

  static constexpr DateTime from_timestamp_nanos(int64_t nanos) { return DateTime(nanos); }
  // The coarser constructors saturate at the ends of the 64-bit nanosecond range.
  static DateTime from_timestamp_micros(int64_t micros);
  static DateTime from_timestamp_millis(int64_t millis);
  static DateTime from_timestamp_secs(int64_t secs);
  // The instant of a UTC civil date and time; none when a field is out of range or the
  // instant does not fit.
  static std::optional<DateTime> from_utc(int64_t year, unsigned month, unsigned day, unsigned hour = 0,
                                          unsigned minute = 0, unsigned second = 0, uint32_t nanosecond = 0);
  // Parses an RFC 3339 date-time ("1985-04-12T23:20:50.52Z", "1996-12-19T16:39:57-08:00";
  // "t" or a blank may separate date and time, "z" may stand for "Z"); none when the text
  // is not one or the instant does not fit.
  static std::optional<DateTime> parse_rfc3339(std::string_view text);

  constexpr int64_t into_timestamp_nanos() const { return nanos_; }
  // Coarser readings truncate toward zero.
  constexpr int64_t into_timestamp_micros() const { return nanos_ / 1000; }
  constexpr int64_t into_timestamp_millis() const { return nanos_ / 1'000'000; }
  constexpr int64_t into_timestamp_secs() const { return nanos_ / 1'000'000'000; }

  // Truncates toward zero to the given precision.
  DateTime truncate(DateTimePrecision precision) const;

  // The UTC RFC 3339 text described above.
  std::string to_rfc3339() const;

  constexpr auto operator<=>(const DateTime&) const = default;

 private:
  constexpr explicit DateTime(int64_t nanos) : nanos_(nanos) {}
  int64_t nanos_ = 0;
};

}  // namespace sevrik
