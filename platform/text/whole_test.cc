/*
 * Runs ParseWhole over one table of texts and compares the answer, a number or none, with the
 * expected one. The rows cover signs, leading zeros, both ends of the 64-bit range with the first
 * value past each, and texts with stray characters.
 */
#include "platform/text/whole.h"

#include <gtest/gtest.h>
#include <limits>
#include <string_view>

namespace vorl::platform::text {
namespace {

TEST(ParseWhole, ReadsSignedDecimalWithinSixtyFourBits) {
  constexpr int64_t top = std::numeric_limits<int64_t>::max();
  constexpr int64_t bottom = std::numeric_limits<int64_t>::min();
  const struct {
    std::string_view in;
    std::optional<int64_t> want;
  } cases[] = {
      {"0", 0},
      {"8080", 8080},
      {"+80", 80},
      {"-3", -3},
      {"007", 7},
      {"-0", 0},
      {"9223372036854775807", top},
      {"-9223372036854775808", bottom},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 80", std::nullopt},
      {"80 ", std::nullopt},
      {"8o", std::nullopt},
      {"80.0", std::nullopt},
      {"1e3", std::nullopt},
      {"--1", std::nullopt},
      {"0x10", std::nullopt},
      {"١٢", std::nullopt},
  };
  // The text is printed in quotes so that a failing row made of blanks, or of nothing, can still
  // be told apart.
  for (const auto& c : cases) EXPECT_EQ(ParseWhole(c.in), c.want) << '"' << c.in << '"';
}

}  // namespace
}  // namespace vorl::platform::text
