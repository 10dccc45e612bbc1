#include "sdk/buildstep/id.h"

#include <algorithm>

#include "platform/crypto/crypto.h"

namespace vorl::sdk::buildstep {

std::function<platform::clock::Time()> idClock = [] { return platform::clock::Time::Now(); };

namespace {

// n in base 36, digits "0"-"9" then "a"-"z", no padding ("-" before a
// negative number).
std::string base36(int64_t n) {
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (n == 0) return "0";
  bool negative = n < 0;
  // Work on the magnitude as unsigned so the smallest int64 has one too.
  uint64_t u = negative ? uint64_t(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string out;
  while (u > 0) {
    out.push_back(digits[u % 36]);
    u /= 36;
  }
  if (negative) out.push_back('-');
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

Result<std::string> NewID() {
  Result<std::string> random = platform::crypto::RandomBytes(3);
  if (!random) return Fail(random.error());
  return base36(idClock().UnixMilli()) + platform::crypto::HexLower(*random);
}

}  // namespace vorl::sdk::buildstep
