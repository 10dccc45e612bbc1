#include "platform/text/whole.h"

#include <limits>

namespace vorl::platform::text {

std::optional<int64_t> ParseWhole(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Gathered as a negative number, whose range reaches one further than the
  // positive one, so the smallest int64 reads too.
  constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (n < (lowest + digit) / 10) return std::nullopt;
    n = n * 10 - digit;
  }
  if (negative) return n;
  if (n == lowest) return std::nullopt;
  return -n;
}

}  // namespace vorl::platform::text
