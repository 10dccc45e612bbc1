#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/clock/clock.h"
#include "platform/clock/quote.h"

namespace vorl::platform::clock {
namespace {

constexpr int64_t kDay = 86'400;
constexpr int64_t kBillion = 1'000'000'000;
// Days and seconds from the zero time to 1970-01-01T00:00:00Z.
constexpr int64_t kDaysToUnix = 719'162;
constexpr int64_t kSecondsToUnix = kDaysToUnix * kDay;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

// Days since the zero time of a date in the proleptic Gregorian calendar;
// `day` may run past the month.
int64_t daysFromCivil(int64_t year, int month, int64_t day) {
  // Count from March, so the leap day ends the counted year.
  year -= month <= 2;
  int64_t era = floorDiv(year, 400);
  int64_t yearOfEra = year - era * 400;
  int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 0000-03-01 is 306 days before the zero time.
  return era * 146'097 + dayOfEra - 306;
}

void civilFromDays(int64_t days, int64_t& year, int& month, int& day) {
  days += 306;
  int64_t era = floorDiv(days, 146'097);
  int64_t dayOfEra = days - era * 146'097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t fromMarch = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * fromMarch + 2) / 5 + 1);
  month = static_cast<int>(fromMarch < 10 ? fromMarch + 3 : fromMarch - 9);
  year = yearOfEra + era * 400 + (month <= 2);
}

bool isLeap(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int daysIn(int month, int64_t year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeap(year)) return 29;
  return kDays[month - 1];
}

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}

void put2(std::string& out, int64_t v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

// At least four digits, a minus before a negative year.
void putYear(std::string& out, int64_t year) {
  uint64_t u = year < 0 ? ~static_cast<uint64_t>(year) + 1 : static_cast<uint64_t>(year);
  if (year < 0) out += '-';
  std::string digits = std::to_string(u);
  if (digits.size() < 4) out.append(4 - digits.size(), '0');
  out += digits;
}

// ".123" for 123000000: nine digits with the trailing zeros dropped, nothing
// at all for zero.
void putFraction(std::string& out, int32_t nsec) {
  if (nsec == 0) return;
  char digits[9];
  for (int i = 8; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + nsec % 10);
    nsec /= 10;
  }
  int n = 9;
  while (digits[n - 1] == '0') --n;
  out += '.';
  out.append(digits, n);
}

// ±hh:mm or ±hhmm; the sign is '+' for offsets under a minute west, as the
// peers write it.
void putOffset(std::string& out, int32_t offset, bool colon) {
  int32_t minutes = offset / 60;
  out += minutes < 0 ? '-' : '+';
  if (minutes < 0) minutes = -minutes;
  put2(out, minutes / 60);
  if (colon) out += ':';
  put2(out, minutes % 60);
}

}  // namespace

Time Time::Now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return FromUnixNano(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

Time Time::FromUnixNano(int64_t ns) {
  return Time(floorDiv(ns, kBillion) + kSecondsToUnix, static_cast<int32_t>(floorMod(ns, kBillion)), 0);
}

Time Time::Date(int64_t year, int month, int day, int hour, int minute, int second, int nanosecond,
                int32_t offset_seconds) {
  int64_t m = int64_t{month} - 1;
  year += floorDiv(m, 12);
  m = floorMod(m, 12);
  int64_t sec = daysFromCivil(year, static_cast<int>(m + 1), 1) * kDay + (int64_t{day} - 1) * kDay +
                int64_t{hour} * 3600 + int64_t{minute} * 60 + second + floorDiv(nanosecond, kBillion) - offset_seconds;
  return Time(sec, static_cast<int32_t>(floorMod(nanosecond, kBillion)), offset_seconds);
}

int64_t Time::UnixNano() const {
  int64_t unix, ns;
  if (__builtin_sub_overflow(sec_, kSecondsToUnix, &unix) || __builtin_mul_overflow(unix, kBillion, &ns) ||
      __builtin_add_overflow(ns, int64_t{nsec_}, &ns)) {
    return sec_ < kSecondsToUnix ? kMin : kMax;
  }
  return ns;
}

int64_t Time::UnixMilli() const {
  int64_t unix, ms;
  if (__builtin_sub_overflow(sec_, kSecondsToUnix, &unix) || __builtin_mul_overflow(unix, int64_t{1000}, &ms) ||
      __builtin_add_overflow(ms, int64_t{nsec_ / 1'000'000}, &ms)) {
    return sec_ < kSecondsToUnix ? kMin : kMax;
  }
  return ms;
}

Civil Time::Fields() const {
  // Split first, so a time near the end of the range cannot overflow.
  int64_t days = floorDiv(sec_, kDay);
  int64_t inDay = floorMod(sec_, kDay) + offset_;
  days += floorDiv(inDay, kDay);
  inDay = floorMod(inDay, kDay);
  Civil c{};
  civilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(inDay / 3600);
  c.minute = static_cast<int>(inDay / 60 % 60);
  c.second = static_cast<int>(inDay % 60);
  c.nanosecond = nsec_;
  return c;
}

Time Time::Add(Duration d) const {
  int64_t dsec = d.Nanoseconds() / kBillion;
  int64_t nsec = nsec_ + d.Nanoseconds() % kBillion;
  if (nsec >= kBillion) {
    ++dsec;
    nsec -= kBillion;
  } else if (nsec < 0) {
    --dsec;
    nsec += kBillion;
  }
  return Time(saturatingAdd(sec_, dsec), static_cast<int32_t>(nsec), offset_);
}

Duration Time::Sub(const Time& u) const {
  // Wide enough for any two times, so a difference just inside the range
  // (whole seconds past it, nanoseconds back in) is not taken for overflow.
  __int128 ns = (static_cast<__int128>(sec_) - u.sec_) * kBillion + (int64_t{nsec_} - u.nsec_);
  if (ns > kMax) return Duration::Max();
  if (ns < kMin) return Duration::Min();
  return Duration(static_cast<int64_t>(ns));
}

std::string Time::format(bool fraction) const {
  Civil c = Fields();
  std::string out;
  out.reserve(35);
  putYear(out, c.year);
  out += '-';
  put2(out, c.month);
  out += '-';
  put2(out, c.day);
  out += 'T';
  put2(out, c.hour);
  out += ':';
  put2(out, c.minute);
  out += ':';
  put2(out, c.second);
  if (fraction) putFraction(out, nsec_);
  if (offset_ == 0) {
    out += 'Z';
  } else {
    putOffset(out, offset_, true);
  }
  return out;
}

std::string Time::FormatRFC3339Nano() const { return format(true); }
std::string Time::FormatRFC3339() const { return format(false); }

std::string Time::String() const {
  std::string out = format(true);
  out[out.find('T')] = ' ';
  // Replace the RFC 3339 zone with "-0700 MST", where an unnamed zone's
  // name is its offset again.
  out.erase(out.find_first_of("Z+-", out.find(' ')));
  out += ' ';
  std::string zone;
  putOffset(zone, offset_, false);
  out += zone;
  out += ' ';
  out += offset_ == 0 ? "UTC" : zone;
  return out;
}

namespace {

constexpr std::string_view kLayout = "2006-01-02T15:04:05Z07:00";

bool digitAt(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// Reads the layout element by element, the way the peers' time library does,
// so what it accepts and how it words a refusal are the same.
class Rfc3339Reader {
 public:
  explicit Rfc3339Reader(std::string_view text) : all_(text), rest_(text) {}

  Result<Time> Read() {
    // Year: four characters, all digits.
    if (rest_.size() < 4 || !digitAt(rest_, 0)) return Fail(cannot(rest_, "2006"));
    int64_t year = 0;
    for (size_t i = 0; i < 4; ++i) {
      if (!digitAt(rest_, i)) return Fail(cannot(rest_, "2006"));
      year = year * 10 + (rest_[i] - '0');
    }
    rest_.remove_prefix(4);

    int month = 0, day = 0, hour = 0, minute = 0, second = 0, offset = 0;
    if (auto e = literal('-')) return Fail(*e);
    if (auto e = number(true, "01", month)) return Fail(*e);
    if (month < 1 || month > 12) return Fail(range("month"));
    if (auto e = literal('-')) return Fail(*e);
    if (auto e = number(true, "02", day)) return Fail(*e);  // checked against the month at the end
    if (auto e = literal('T')) return Fail(*e);
    if (auto e = number(false, "15", hour)) return Fail(*e);
    if (hour > 23) return Fail(range("hour"));
    if (auto e = literal(':')) return Fail(*e);
    if (auto e = number(true, "04", minute)) return Fail(*e);
    if (minute > 59) return Fail(range("minute"));
    if (auto e = literal(':')) return Fail(*e);
    if (auto e = number(true, "05", second)) return Fail(*e);
    if (second > 59) return Fail(range("second"));
    int nsec = fraction();
    if (auto e = zone(offset)) return Fail(*e);
    if (!rest_.empty()) {
      return Fail(Error("parsing time " + internal::quote(all_) + ": extra text: " + internal::quote(rest_)));
    }
    if (day < 1 || day > daysIn(month, year)) return Fail(range("day"));
    return Time::Date(year, month, day, hour, minute, second, nsec, offset);
  }

 private:
  Error cannot(std::string_view value, std::string_view element) const {
    return Error("parsing time " + internal::quote(all_) + " as " + internal::quote(kLayout) + ": cannot parse " +
                 internal::quote(value) + " as " + internal::quote(element));
  }
  Error range(std::string_view what) const {
    return Error("parsing time " + internal::quote(all_) + ": " + std::string(what) + " out of range");
  }

  std::optional<Error> literal(char c) {
    if (rest_.empty() || rest_[0] != c) return cannot(rest_, std::string_view(&c, 1));
    rest_.remove_prefix(1);
    return std::nullopt;
  }

  // Two digits, or one when `fixed` is false and no second digit follows.
  std::optional<Error> number(bool fixed, std::string_view element, int& out) {
    if (!digitAt(rest_, 0) || (fixed && !digitAt(rest_, 1))) return cannot(rest_, element);
    size_t n = digitAt(rest_, 1) ? 2 : 1;
    out = 0;
    for (size_t i = 0; i < n; ++i) out = out * 10 + (rest_[i] - '0');
    rest_.remove_prefix(n);
    return std::nullopt;
  }

  // "." or "," and at least one digit; digits past the ninth are read and
  // dropped.
  int fraction() {
    if (!(rest_.size() >= 2 && (rest_[0] == '.' || rest_[0] == ',') && digitAt(rest_, 1))) return 0;
    size_t n = 1;
    while (digitAt(rest_, n)) ++n;
    int nsec = 0;
    for (size_t i = 1; i < 10; ++i) nsec = nsec * 10 + (i < n ? rest_[i] - '0' : 0);
    rest_.remove_prefix(n);
    return nsec;
  }

  std::optional<Error> zone(int& offset) {
    if (!rest_.empty() && rest_[0] == 'Z') {
      rest_.remove_prefix(1);
      offset = 0;
      return std::nullopt;
    }
    std::string_view hold = rest_;
    if (rest_.size() < 6 || rest_[3] != ':') return cannot(hold, "Z07:00");
    char sign = rest_[0];
    bool hoursOk = digitAt(rest_, 1) && digitAt(rest_, 2);
    bool ok = hoursOk && digitAt(rest_, 4) && digitAt(rest_, 5);
    int hours = hoursOk ? (rest_[1] - '0') * 10 + (rest_[2] - '0') : 0;
    int minutes = ok ? (rest_[4] - '0') * 10 + (rest_[5] - '0') : 0;
    rest_.remove_prefix(6);
    // Offsets of 24 hours or 60 minutes are let through, as some write them.
    if (minutes > 60) return range("time zone offset minute");
    if (hours > 24) return range("time zone offset hour");
    if (!ok || (sign != '+' && sign != '-')) return cannot(hold, "Z07:00");
    offset = (hours * 60 + minutes) * 60 * (sign == '-' ? -1 : 1);
    return std::nullopt;
  }

  std::string_view all_;
  std::string_view rest_;
};

}  // namespace

Result<Time> ParseRFC3339(std::string_view text) { return Rfc3339Reader(text).Read(); }

Result<Time> ParseRFC3339Strict(std::string_view text) {
  auto t = ParseRFC3339(text);
  if (!t) return t;
  // What was read has the layout's shape, so these places exist.
  auto two = [&](size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  const std::string head = "parsing time " + internal::quote(text);
  const std::string as = head + " as " + internal::quote(kLayout) + ": cannot parse ";
  if (text[12] == ':') return Fail(Error(as + internal::quote(text.substr(11, 1)) + " as \"15\""));
  if (text[19] == ',') return Fail(Error(as + "\",\" as \".\""));
  if (text.back() != 'Z') {
    if (two(text.size() - 5) >= 24) return Fail(Error(head + ": timezone hour out of range"));
    if (two(text.size() - 2) >= 60) return Fail(Error(head + ": timezone minute out of range"));
  }
  return t;
}

}  // namespace vorl::platform::clock
