#include <array>
#include <cstdint>

#include "platform/clock/clock.h"
#include "platform/clock/quote.h"

namespace vorl::platform::clock {
namespace {

constexpr uint64_t kBoundary = uint64_t{1} << 63;  // |min int64|

// Writes v / 10^prec's fraction digits in front of `end`, trailing zeros and
// then an empty fraction's point left out. Returns the new start and v / 10^prec.
char* putFraction(char* end, uint64_t& v, int prec) {
  bool any = false;
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    any = any || digit != 0;
    if (any) *--end = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (any) *--end = '.';
  return end;
}

char* putInt(char* end, uint64_t v) {
  do {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return end;
}

Error invalid(std::string_view orig) { return Error("time: invalid duration " + internal::quote(orig)); }

uint64_t unitOf(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\u00b5s" || u == "\u03bcs") return 1'000;
  if (u == "ms") return 1'000'000;
  if (u == "s") return 1'000'000'000;
  if (u == "m") return 60'000'000'000;
  if (u == "h") return 3'600'000'000'000;
  return 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string Duration::String() const {
  // The longest is "-2562047h47m16.854775808s".
  std::array<char, 32> buf;
  char* end = buf.data() + buf.size();
  char* p = end;
  uint64_t u = ns_ < 0 ? ~static_cast<uint64_t>(ns_) + 1 : static_cast<uint64_t>(ns_);

  *--p = 's';
  if (u < 1'000'000'000) {
    int prec;
    if (u == 0) {
      return "0s";
    } else if (u < 1'000) {
      prec = 0;
      *--p = 'n';
    } else if (u < 1'000'000) {
      prec = 3;
      *--p = '\xb5';  // U+00B5, the micro sign
      *--p = '\xc2';
    } else {
      prec = 6;
      *--p = 'm';
    }
    p = putFraction(p, u, prec);
    p = putInt(p, u);
  } else {
    p = putFraction(p, u, 9);
    p = putInt(p, u % 60);
    u /= 60;
    if (u > 0) {
      *--p = 'm';
      p = putInt(p, u % 60);
      u /= 60;
      // Hours are the largest unit: days differ in length.
      if (u > 0) {
        *--p = 'h';
        p = putInt(p, u);
      }
    }
  }
  if (ns_ < 0) *--p = '-';
  return std::string(p, end);
}

Result<Duration> ParseDuration(std::string_view text) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration();
  if (s.empty()) return Fail(invalid(text));

  uint64_t total = 0;
  while (!s.empty()) {
    if (s[0] != '.' && !isDigit(s[0])) return Fail(invalid(text));

    // The whole part; more digits than fit is an error.
    uint64_t whole = 0;
    size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      if (whole > (kBoundary - 1) / 10) return Fail(invalid(text));
      whole = whole * 10 + static_cast<uint64_t>(s[i] - '0');
      if (whole > kBoundary) return Fail(invalid(text));
    }
    bool before = i > 0;
    s.remove_prefix(i);

    // The fraction; digits past what fits are read and ignored.
    uint64_t frac = 0;
    double scale = 1;
    bool after = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool full = false;
      for (i = 0; i < s.size() && isDigit(s[i]); ++i) {
        if (full) continue;
        if (frac > (kBoundary - 1) / 10) {
          full = true;
          continue;
        }
        uint64_t next = frac * 10 + static_cast<uint64_t>(s[i] - '0');
        if (next > kBoundary) {
          full = true;
          continue;
        }
        frac = next;
        scale *= 10;
      }
      after = i > 0;
      s.remove_prefix(i);
    }
    if (!before && !after) return Fail(invalid(text));  // ".s", "-.s"

    i = 0;
    while (i < s.size() && s[i] != '.' && !isDigit(s[i])) ++i;
    if (i == 0) return Fail(Error("time: missing unit in duration " + internal::quote(text)));
    std::string_view unitText = s.substr(0, i);
    s.remove_prefix(i);
    uint64_t unit = unitOf(unitText);
    if (unit == 0) {
      return Fail(Error("time: unknown unit " + internal::quote(unitText) + " in duration " + internal::quote(text)));
    }

    if (whole > kBoundary / unit) return Fail(invalid(text));
    whole *= unit;
    if (frac > 0) {
      // In double arithmetic, as the peers compute it, so a fraction of an
      // hour lands on the same nanosecond.
      whole += static_cast<uint64_t>(static_cast<double>(frac) * (static_cast<double>(unit) / scale));
      if (whole > kBoundary) return Fail(invalid(text));
    }
    // Checked before adding: two halves of the range must not wrap to zero.
    if (whole > kBoundary - total) return Fail(invalid(text));
    total += whole;
  }
  if (neg) return Duration(static_cast<int64_t>(~total + 1));
  if (total > kBoundary - 1) return Fail(invalid(text));
  return Duration(static_cast<int64_t>(total));
}

}  // namespace vorl::platform::clock
