// Points in time and durations as the system's peers write them: a time
// reaches from the zero time 0001-01-01T00:00:00Z up to year 9999 (and
// further, through arithmetic), with nanoseconds and the UTC offset it was
// written in; RFC 3339 text both ways; durations in the short form "1h30m0s".
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace vorl::platform::clock {

// A signed count of nanoseconds. Arithmetic saturates at the ends of the
// range instead of wrapping, so a sum that would overflow stays the largest
// (or smallest) duration.
class Duration {
 public:
  constexpr Duration() = default;
  constexpr explicit Duration(int64_t nanoseconds) : ns_(nanoseconds) {}

  static constexpr Duration Max() { return Duration(std::numeric_limits<int64_t>::max()); }
  static constexpr Duration Min() { return Duration(std::numeric_limits<int64_t>::min()); }
  static constexpr Duration FromChrono(std::chrono::nanoseconds d) { return Duration(d.count()); }

  constexpr int64_t Nanoseconds() const { return ns_; }
  // Whole milliseconds, truncated toward zero.
  constexpr int64_t Milliseconds() const { return ns_ / 1'000'000; }
  double Seconds() const {
    return static_cast<double>(ns_ / 1'000'000'000) + static_cast<double>(ns_ % 1'000'000'000) / 1e9;
  }
  constexpr std::chrono::nanoseconds Chrono() const { return std::chrono::nanoseconds(ns_); }

  // The short form: "0s", "1.5ms", "2µs", "1h30m0s", "-5m0s".
  std::string String() const;

  constexpr auto operator<=>(const Duration&) const = default;

  constexpr Duration operator-() const { return ns_ == Min().ns_ ? Max() : Duration(-ns_); }
  friend constexpr Duration operator+(Duration a, Duration b) {
    int64_t r;
    if (__builtin_add_overflow(a.ns_, b.ns_, &r)) return b.ns_ > 0 ? Max() : Min();
    return Duration(r);
  }
  friend constexpr Duration operator-(Duration a, Duration b) {
    int64_t r;
    if (__builtin_sub_overflow(a.ns_, b.ns_, &r)) return b.ns_ < 0 ? Max() : Min();
    return Duration(r);
  }
  friend constexpr Duration operator*(Duration a, int64_t n) {
    int64_t r;
    if (__builtin_mul_overflow(a.ns_, n, &r)) return (a.ns_ < 0) != (n < 0) ? Min() : Max();
    return Duration(r);
  }
  friend constexpr Duration operator*(int64_t n, Duration a) { return a * n; }
  // Truncates toward zero; dividing by zero is the caller's fault.
  friend constexpr Duration operator/(Duration a, int64_t n) {
    if (n == -1) return -a;
    return Duration(a.ns_ / n);
  }
  constexpr Duration& operator+=(Duration b) { return *this = *this + b; }
  constexpr Duration& operator-=(Duration b) { return *this = *this - b; }

 private:
  int64_t ns_ = 0;
};

inline constexpr Duration Nanosecond{1};
inline constexpr Duration Microsecond{1'000};
inline constexpr Duration Millisecond{1'000'000};
inline constexpr Duration Second{1'000'000'000};
inline constexpr Duration Minute{60'000'000'000};
inline constexpr Duration Hour{3'600'000'000'000};

// Reads the short form: an optional sign, then one or more decimal numbers,
// each with an optional fraction and a unit (ns, us, µs, μs, ms, s, m, h).
// A lone "0" (signed or not) needs no unit. Errors read like
// `time: invalid duration "x"`.
Result<Duration> ParseDuration(std::string_view text);

// Calendar fields of a time in its own zone.
struct Civil {
  int64_t year;
  int month;  // 1..12
  int day;    // 1..31
  int hour, minute, second;
  int nanosecond;
};

// An instant with the UTC offset it is shown in. The instant is held as
// seconds since the zero time in UTC plus nanoseconds, so instants compare
// by those two numbers alone; the offset only changes how it is written.
class Time {
 public:
  // The zero time, 0001-01-01T00:00:00Z.
  constexpr Time() = default;
  static constexpr Time Zero() { return Time(); }
  // The current time from the system clock, in UTC.
  static Time Now();
  // The instant of the given Unix nanoseconds, in UTC.
  static Time FromUnixNano(int64_t ns);
  // The instant of the given wall-clock fields, read at `offset_seconds`
  // east of UTC. Fields out of their ranges carry over (month 13 is January
  // of the next year, second -1 the last second of the minute before).
  static Time Date(int64_t year, int month, int day, int hour, int minute, int second, int nanosecond = 0,
                   int32_t offset_seconds = 0);

  // Whether this is the zero instant, whatever the offset.
  constexpr bool IsZero() const { return sec_ == 0 && nsec_ == 0; }

  // Unix time in nanoseconds or milliseconds. Times too far from 1970 for
  // an int64 (before 1678 or after 2262 in nanoseconds) give the nearest
  // end of the range.
  int64_t UnixNano() const;
  int64_t UnixMilli() const;

  int32_t Offset() const { return offset_; }
  Civil Fields() const;
  // The same instant shown in UTC.
  constexpr Time UTC() const { return Time(sec_, nsec_, 0); }
  // The same instant shown at `offset_seconds` east of UTC.
  constexpr Time In(int32_t offset_seconds) const { return Time(sec_, nsec_, offset_seconds); }

  // The zone is kept. Saturates at the ends of the range.
  Time Add(Duration d) const;
  // this - u, saturating at the ends of the Duration range (the zero time
  // minus now is Duration::Min()).
  Duration Sub(const Time& u) const;

  // Comparison is by instant: 10:00Z equals 11:00+01:00.
  constexpr bool Equal(const Time& u) const { return sec_ == u.sec_ && nsec_ == u.nsec_; }
  constexpr bool Before(const Time& u) const { return *this < u; }
  constexpr bool After(const Time& u) const { return *this > u; }
  constexpr bool operator==(const Time& u) const { return Equal(u); }
  constexpr std::strong_ordering operator<=>(const Time& u) const {
    if (auto c = sec_ <=> u.sec_; c != 0) return c;
    return nsec_ <=> u.nsec_;
  }
  // Same instant and same offset.
  constexpr bool SameRepresentation(const Time& u) const { return Equal(u) && offset_ == u.offset_; }

  // RFC 3339 with up to nine fraction digits, trailing zeros dropped and no
  // fraction at a whole second; "Z" for offset 0, else ±hh:mm.
  std::string FormatRFC3339Nano() const;
  // RFC 3339 without fraction digits (the fraction is cut, not rounded).
  std::string FormatRFC3339() const;
  // "2006-01-02 15:04:05.999999999 -0700 -0700"; UTC reads "+0000 UTC".
  std::string String() const;

 private:
  constexpr Time(int64_t sec, int32_t nsec, int32_t offset) : sec_(sec), nsec_(nsec), offset_(offset) {}
  std::string format(bool fraction) const;

  int64_t sec_ = 0;     // seconds since 0001-01-01T00:00:00Z
  int32_t nsec_ = 0;    // 0..999999999
  int32_t offset_ = 0;  // seconds east of UTC
};

// Reads RFC 3339 the way the peers' time library reads its RFC 3339 layout:
// "2006-01-02T15:04:05Z07:00" with an optional fraction after "." or ","
// (any number of digits, cut at nine), "Z" or ±hh:mm, and the zone kept. The
// letters T and Z are upper case only. It is lenient where that library is:
// a one-digit hour, offsets up to ±24:60. Year 0000 is read as well.
// Errors read like `parsing time "x" as "2006-01-02T15:04:05Z07:00": cannot parse "x" as "2006"`.
Result<Time> ParseRFC3339(std::string_view text);
// The stricter reading the peers give a time inside a JSON record: as
// ParseRFC3339, but a one-digit hour, a "," before the fraction and an
// offset of 24 hours or 60 minutes are refused.
Result<Time> ParseRFC3339Strict(std::string_view text);

}  // namespace vorl::platform::clock
