/*
 * Pins down how Duration is printed, parsed and computed with, at the edges where a wrong digit,
 * unit or wrap would show. Three tests walk tables or lists of cases, one feeds printed text back
 * into the parser, and the last checks the operators directly. The tests share no state, so they
 * can run in any order.
 */
#include <gtest/gtest.h>
#include <string>

#include "platform/clock/clock.h"

namespace vorl::platform::clock {
namespace {

// The cases sit on both sides of each unit switch. Below one second a single unit carries the
// fraction (999999999ns is "999.999999ms"); from one second on, lower units stay even when zero,
// hence "1h0m0s".
TEST(Duration, StringIsTheShortForm) {
  struct Case {
    Duration d;
    std::string want;
  } cases[] = {
      {Duration(), "0s"},
      {Nanosecond, "1ns"},
      {999 * Nanosecond, "999ns"},
      {1100 * Nanosecond, "1.1\u00b5s"},
      {Microsecond, "1\u00b5s"},
      {1500 * Microsecond, "1.5ms"},
      {Millisecond, "1ms"},
      {999'999'999 * Nanosecond, "999.999999ms"},
      {Second, "1s"},
      {3300 * Millisecond, "3.3s"},
      {30 * Second, "30s"},
      {4 * Minute + 5 * Second, "4m5s"},
      {4 * Minute + 5001 * Millisecond, "4m5.001s"},
      {10 * Minute, "10m0s"},
      {8 * Minute + Nanosecond, "8m0.000000001s"},
      {Hour, "1h0m0s"},
      {Hour + 30 * Minute, "1h30m0s"},
      {24 * Hour, "24h0m0s"},
      {5 * Hour + 6 * Minute + 7001 * Millisecond, "5h6m7.001s"},
      {-5 * Minute, "-5m0s"},
      {-1500 * Microsecond, "-1.5ms"},
      {Duration::Max(), "2562047h47m16.854775807s"},
      {Duration::Min(), "-2562047h47m16.854775808s"},
  };
  // The raw count is streamed on failure because String itself is under test.
  for (const auto& c : cases) EXPECT_EQ(c.d.String(), c.want) << c.d.Nanoseconds();
}

// Terms are summed in whatever order they come, so "10.5s4m" is 10.5s + 240s = 254.5s.
TEST(Duration, ParseReadsSignsFractionsAndEveryUnit) {
  struct Case {
    std::string text;
    // Built with integer arithmetic, while the parser scales fractions in double.
    // "0.3333333333333333333h" is a hair under 1200000000000ns; double rounds it up to exactly 20
    // minutes, where exact arithmetic cut to whole nanoseconds would end one short.
    Duration want;
  } cases[] = {
      {"0", Duration()},
      {"-0", Duration()},
      {"+0", Duration()},
      {"0s", Duration()},
      {"30s", 30 * Second},
      {"-5s", -5 * Second},
      {"+5s", 5 * Second},
      {"5.6s", 5600 * Millisecond},
      {"5.s", 5 * Second},
      {".5s", 500 * Millisecond},
      {"1.004s", 1004 * Millisecond},
      {"100.00100s", 100 * Second + Millisecond},
      {"10ns", 10 * Nanosecond},
      {"11us", 11 * Microsecond},
      {"12\u00b5s", 12 * Microsecond},  // micro sign
      {"12\u03bcs", 12 * Microsecond},  // Greek mu
      {"13ms", 13 * Millisecond},
      {"15m", 15 * Minute},
      {"48h", 48 * Hour},
      {"3h30m", 3 * Hour + 30 * Minute},
      {"10.5s4m", 4 * Minute + 10500 * Millisecond},
      {"-2m3.4s", -(2 * Minute + 3400 * Millisecond)},
      {"1h2m3s4ms5us6ns", Hour + 2 * Minute + 3 * Second + 4 * Millisecond + 5 * Microsecond + 6 * Nanosecond},
      {"0.3333333333333333333h", 20 * Minute},
      {"0.100000000000000000000h", 6 * Minute},
      // Fraction digits beyond what fits are ignored; the rest lands on the
      // same nanosecond as the peers compute.
      {"0.830103483285477580700h", 49 * Minute + 48 * Second + 372539827 * Nanosecond},
      {"9007199254740993ns", Duration(9007199254740993)},
      {"9223372036854775807ns", Duration::Max()},
      {"9223372036854775.807us", Duration::Max()},
      {"9223372036s854ms775us807ns", Duration::Max()},
      {"-9223372036854775808ns", Duration::Min()},
      {"-2562047h47m16.854775808s", Duration::Min()},
  };
  for (const auto& c : cases) {
    auto got = ParseDuration(c.text);
    // Must precede the reads through got; a refused text ends the whole test here, so later cases
    // do not run.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Text();
    EXPECT_EQ(got->Nanoseconds(), c.want.Nanoseconds()) << c.text;
  }
}

// The wording depends on how far the parser gets: no number, a number without a unit, or an
// unknown unit. A unit runs up to the next digit or point, which is why "1h 2m" complains about "h
// " with its space.
TEST(Duration, ParseRefusesWithThePeersWording) {
  struct Case {
    std::string text;
    // Raw literals, so \xff here is four characters, the escaped form of the single byte in the
    // input.
    std::string want;
  } cases[] = {
      {"", R"(time: invalid duration "")"},
      {"-", R"(time: invalid duration "-")"},
      {"s", R"(time: invalid duration "s")"},
      {".", R"(time: invalid duration ".")"},
      {".s", R"(time: invalid duration ".s")"},
      {"+.s", R"(time: invalid duration "+.s")"},
      {"x", R"(time: invalid duration "x")"},
      {"1", R"(time: missing unit in duration "1")"},
      {"1.5", R"(time: missing unit in duration "1.5")"},
      {"1h5", R"(time: missing unit in duration "1h5")"},
      {"00", R"(time: missing unit in duration "00")"},
      {"7d", R"(time: unknown unit "d" in duration "7d")"},
      {"7D", R"(time: unknown unit "D" in duration "7D")"},
      {"1h 2m", R"(time: unknown unit "h " in duration "1h 2m")"},
      {" 1h", R"(time: invalid duration " 1h")"},
      {"1\xff", R"(time: unknown unit "\xff" in duration "1\xff")"},
      {"1\xc3\xa9", R"(time: unknown unit "\xc3\xa9" in duration "1\xc3\xa9")"},
      {"\"1\"s", R"(time: invalid duration "\"1\"s")"},
      // One past either end of the range.
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"9223372036854775.808us", R"(time: invalid duration "9223372036854775.808us")"},
      {"9223372036854ms775us808ns", R"(time: invalid duration "9223372036854ms775us808ns")"},
      {"-9223372036854775809ns", R"(time: invalid duration "-9223372036854775809ns")"},
      {"99999999999999999999h", R"(time: invalid duration "99999999999999999999h")"},
      // Two halves of the range that would wrap to zero if added unchecked.
      {"-9223372036854775808ns9223372036854775808ns",
       R"(time: invalid duration "-9223372036854775808ns9223372036854775808ns")"},
  };
  for (const auto& c : cases) {
    auto got = ParseDuration(c.text);
    ASSERT_FALSE(got.has_value()) << c.text << " gave " << got->Nanoseconds();
    EXPECT_EQ(got.error().Text(), c.want);
  }
}

// Duration::Min() is the hard case: its magnitude, 2^63, is accepted only behind a minus sign.
TEST(Duration, PrintedFormReadsBack) {
  for (Duration d : {Nanosecond, 1500 * Microsecond, 90 * Minute, 2 * Hour + 3 * Nanosecond, -7 * Second,
                     Duration::Max(), Duration::Min()}) {
    auto back = ParseDuration(d.String());
    ASSERT_TRUE(back.has_value()) << d.String();
    EXPECT_EQ(back->Nanoseconds(), d.Nanoseconds()) << d.String();
  }
}

TEST(Duration, ArithmeticSaturatesInsteadOfWrapping) {
  EXPECT_EQ(Duration::Max() + Nanosecond, Duration::Max());
  EXPECT_EQ(Duration::Min() - Nanosecond, Duration::Min());
  EXPECT_EQ(-Duration::Min(), Duration::Max());
  // 3.6e12 * 3e6 is 1.08e19, past the int64 limit of about 9.22e18; the operands' signs pick the
  // end.
  EXPECT_EQ(Hour * int64_t{3'000'000}, Duration::Max());
  EXPECT_EQ(Hour * int64_t{-3'000'000}, Duration::Min());
  EXPECT_EQ(-Hour * int64_t{-3'000'000}, Duration::Max());
  // Plain int64 division would overflow here, so the operator turns division by -1 into negation.
  EXPECT_EQ(Duration::Min() / -1, Duration::Max());
  EXPECT_EQ((3 * Second + 10 * Second).String(), "13s");
  // Truncated toward zero; rounding down would give -2.
  EXPECT_EQ(Duration(-1'999'999).Milliseconds(), -1);
  EXPECT_DOUBLE_EQ((1500 * Millisecond).Seconds(), 1.5);
}

}  // namespace
}  // namespace vorl::platform::clock
