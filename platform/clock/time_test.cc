/*
 * Pins down how Time reads, prints, compares and does arithmetic, by feeding it fixed inputs and
 * checking exact text or exact nanoseconds. Tests that need a Time from text go through mustParse,
 * while the refusal tables call the two parsers directly so that they can compare the error text.
 * Two notions of sameness run through the checks: == and Equal look at the instant alone, and
 * SameRepresentation also tells zones apart. The tests share no state; only the saturation and
 * Unix tests read the machine's clock.
 */
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "platform/clock/clock.h"

namespace vorl::platform::clock {
namespace {

// A failed parse is recorded with its error text but does not stop the test: the caller gets a
// default Time and its later checks still run. error() is read only when there is no value.
Time mustParse(std::string_view text) {
  auto t = ParseRFC3339(text);
  EXPECT_TRUE(t.has_value()) << text << ": " << (t ? "" : t.error().Text());
  return t.value_or(Time());
}

TEST(Time, ZeroTimeIsTheFirstInstantOfYearOne) {
  Time zero = Time::Zero();
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.FormatRFC3339Nano(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(zero.String(), "0001-01-01 00:00:00 +0000 UTC");
  Time parsed = mustParse("0001-01-01T00:00:00Z");
  EXPECT_TRUE(parsed.IsZero());
  // Reading the text must give the same zone as Zero(), not just the same instant.
  EXPECT_TRUE(parsed.SameRepresentation(zero));
  // Zero is about the instant, not the wall clock.
  EXPECT_TRUE(mustParse("0001-01-01T01:00:00+01:00").IsZero());
  // A single nanosecond is enough to leave the zero instant.
  EXPECT_FALSE(zero.Add(Nanosecond).IsZero());
  // Times before zero stay valid: one second back lands in year 0000.
  EXPECT_EQ(zero.Add(-Second).FormatRFC3339Nano(), "0000-12-31T23:59:59Z");
}

// Each row is parsed once and printed twice, in its own zone and in UTC. For 00:30 at -05:30 the
// UTC time is 00:30 plus 5:30, so 06:00 the same day; 23:30 at -01:00 on 31 December moves into
// the next year. An offset of +00:00 or -00:00 prints as Z.
TEST(Time, RoundTripsRFC3339KeepingTheZone) {
  struct Case {
    std::string text;
    std::string nano;  // FormatRFC3339Nano
    std::string utc;   // UTC().FormatRFC3339Nano
  } cases[] = {
      {"2006-01-02T15:04:05Z", "2006-01-02T15:04:05Z", "2006-01-02T15:04:05Z"},
      {"2006-01-02T15:04:05.123456789+07:00", "2006-01-02T15:04:05.123456789+07:00", "2006-01-02T08:04:05.123456789Z"},
      {"2006-01-02T00:30:00-05:30", "2006-01-02T00:30:00-05:30", "2006-01-02T06:00:00Z"},
      {"2024-12-31T23:30:00-01:00", "2024-12-31T23:30:00-01:00", "2025-01-01T00:30:00Z"},
      {"2006-01-02T15:04:05+00:00", "2006-01-02T15:04:05Z", "2006-01-02T15:04:05Z"},
      {"2006-01-02T15:04:05-00:00", "2006-01-02T15:04:05Z", "2006-01-02T15:04:05Z"},
      // Trailing zeros of the fraction go, and so does a zero fraction.
      {"2006-01-02T15:04:05.100Z", "2006-01-02T15:04:05.1Z", "2006-01-02T15:04:05.1Z"},
      {"2006-01-02T15:04:05.000000000Z", "2006-01-02T15:04:05Z", "2006-01-02T15:04:05Z"},
      {"2006-01-02T15:04:05.000000001Z", "2006-01-02T15:04:05.000000001Z", "2006-01-02T15:04:05.000000001Z"},
      // Digits past the ninth are cut, not rounded.
      {"2006-01-02T15:04:05.1234567899Z", "2006-01-02T15:04:05.123456789Z", "2006-01-02T15:04:05.123456789Z"},
      // Leniencies of the peers' reader.
      {"2006-01-02T15:04:05,5Z", "2006-01-02T15:04:05.5Z", "2006-01-02T15:04:05.5Z"},
      {"2006-01-02T5:04:05Z", "2006-01-02T05:04:05Z", "2006-01-02T05:04:05Z"},
      {"2006-01-02T15:04:05+24:00", "2006-01-02T15:04:05+24:00", "2006-01-01T15:04:05Z"},
      // Calendar edges.
      {"2024-02-29T12:00:00Z", "2024-02-29T12:00:00Z", "2024-02-29T12:00:00Z"},
      {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00Z", "2000-02-29T00:00:00Z"},
      {"0000-02-29T00:00:00Z", "0000-02-29T00:00:00Z", "0000-02-29T00:00:00Z"},
      {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z"},
      {"0001-01-01T00:30:00+01:00", "0001-01-01T00:30:00+01:00", "0000-12-31T23:30:00Z"},
  };
  for (const auto& c : cases) {
    Time t = mustParse(c.text);
    EXPECT_EQ(t.FormatRFC3339Nano(), c.nano) << c.text;
    EXPECT_EQ(t.UTC().FormatRFC3339Nano(), c.utc) << c.text;
    // The comparison is with t and not with c.text, because a row such as "5:04:05" prints in
    // normal form and does not give its input back.
    EXPECT_TRUE(mustParse(t.FormatRFC3339Nano()).SameRepresentation(t)) << c.text;
  }
}

// An error quotes the whole input, then names the field that is out of range, shows the extra text
// at the end, or sets the unread rest beside the layout element that did not match it. For
// "2006-01-02" the date is already consumed, so the rest is "" and the element is "T".
TEST(Time, ParseRefusesWithThePeersWording) {
  // Range and extra-text errors lack this middle piece, so it is joined only into the rows where a
  // layout element fails to match.
  const std::string as = R"( as "2006-01-02T15:04:05Z07:00": cannot parse )";
  struct Case {
    std::string text;
    // The expected texts are raw strings: \" and \xc3 in them are literal backslash sequences of
    // the message, while the same escapes in text stand for real characters.
    std::string want;
  } cases[] = {
      {"", R"(parsing time "")" + as + R"("" as "2006")"},
      {"20x6-01-02T15:04:05Z", R"(parsing time "20x6-01-02T15:04:05Z")" + as + R"("20x6-01-02T15:04:05Z" as "2006")"},
      {"2006-01-02", R"(parsing time "2006-01-02")" + as + R"("" as "T")"},
      {"2006-1-02T15:04:05Z", R"(parsing time "2006-1-02T15:04:05Z")" + as + R"("1-02T15:04:05Z" as "01")"},
      {"2006-01-02 15:04:05Z", R"(parsing time "2006-01-02 15:04:05Z")" + as + R"(" 15:04:05Z" as "T")"},
      // Lower-case letters are not read, though RFC 3339 allows them.
      {"2006-01-02t15:04:05Z", R"(parsing time "2006-01-02t15:04:05Z")" + as + R"("t15:04:05Z" as "T")"},
      {"2006-01-02T15:04:05z", R"(parsing time "2006-01-02T15:04:05z")" + as + R"("z" as "Z07:00")"},
      {"2006-01-02T15:04:05", R"(parsing time "2006-01-02T15:04:05")" + as + R"("" as "Z07:00")"},
      {"2006-01-02T15:04:05.Z", R"(parsing time "2006-01-02T15:04:05.Z")" + as + R"(".Z" as "Z07:00")"},
      {"2006-01-02T15:04:05+0700", R"(parsing time "2006-01-02T15:04:05+0700")" + as + R"("+0700" as "Z07:00")"},
      {"2006-01-02T15:04:05*07:00", R"(parsing time "2006-01-02T15:04:05*07:00")" + as + R"("*07:00" as "Z07:00")"},
      {"2006-01-02T15:4:05Z", R"(parsing time "2006-01-02T15:4:05Z")" + as + R"("4:05Z" as "04")"},
      {"2006-13-02T15:04:05Z", R"(parsing time "2006-13-02T15:04:05Z": month out of range)"},
      {"2006-00-02T15:04:05Z", R"(parsing time "2006-00-02T15:04:05Z": month out of range)"},
      {"2023-02-29T15:04:05Z", R"(parsing time "2023-02-29T15:04:05Z": day out of range)"},
      {"1900-02-29T15:04:05Z", R"(parsing time "1900-02-29T15:04:05Z": day out of range)"},
      {"2006-04-31T15:04:05Z", R"(parsing time "2006-04-31T15:04:05Z": day out of range)"},
      {"2006-01-00T15:04:05Z", R"(parsing time "2006-01-00T15:04:05Z": day out of range)"},
      {"2006-01-02T24:00:00Z", R"(parsing time "2006-01-02T24:00:00Z": hour out of range)"},
      {"2006-01-02T15:60:05Z", R"(parsing time "2006-01-02T15:60:05Z": minute out of range)"},
      {"2006-01-02T15:04:60Z", R"(parsing time "2006-01-02T15:04:60Z": second out of range)"},
      {"2006-01-02T15:04:05+25:00", R"(parsing time "2006-01-02T15:04:05+25:00": time zone offset hour out of range)"},
      {"2006-01-02T15:04:05+01:61",
       R"(parsing time "2006-01-02T15:04:05+01:61": time zone offset minute out of range)"},
      {"2006-01-02T15:04:05Z ", R"(parsing time "2006-01-02T15:04:05Z ": extra text: " ")"},
      {"2006-01-02T15:04:05+07:00:00", R"(parsing time "2006-01-02T15:04:05+07:00:00": extra text: ":00")"},
      {"\"2006-01-02T15:04:05Z\"",
       R"(parsing time "\"2006-01-02T15:04:05Z\"")" + as + R"("\"2006-01-02T15:04:05Z\"" as "2006")"},
      {"2006-01-02T15:04:05Z\xc3\xa9", R"(parsing time "2006-01-02T15:04:05Z\xc3\xa9": extra text: "\xc3\xa9")"},
  };
  for (const auto& c : cases) {
    auto got = ParseRFC3339(c.text);
    // This has to be an ASSERT, since error() below may be read only when there is no value.
    ASSERT_FALSE(got.has_value()) << c.text << " gave " << got->FormatRFC3339Nano();
    EXPECT_EQ(got.error().Text(), c.want);
  }
}

// The one-digit hour, the comma and the offset +24:00 pass in the round-trip table and are refused
// here. A strict offset may reach +23:59, and its range errors say "timezone hour" where the
// lenient ones say "time zone offset hour". A strict mismatch quotes only the offending piece, "5"
// or ",", not the whole unread rest.
TEST(Time, StrictReadingRefusesTheLeniencies) {
  const std::string as = R"( as "2006-01-02T15:04:05Z07:00": cannot parse )";
  struct Case {
    std::string text;
    std::string want;  // empty: read as ParseRFC3339 reads it
  } cases[] = {
      {"2006-01-02T15:04:05.5+23:59", ""},
      {"0001-01-01T00:00:00Z", ""},
      {"2006-01-02T5:04:05Z", R"(parsing time "2006-01-02T5:04:05Z")" + as + R"("5" as "15")"},
      {"2006-01-02T15:04:05,5Z", R"(parsing time "2006-01-02T15:04:05,5Z")" + as + R"("," as ".")"},
      {"2006-01-02T15:04:05+24:00", R"(parsing time "2006-01-02T15:04:05+24:00": timezone hour out of range)"},
      {"2006-01-02T15:04:05-01:60", R"(parsing time "2006-01-02T15:04:05-01:60": timezone minute out of range)"},
      // What the lenient reading refuses is refused with its words.
      {"2006-01-02T15:04:05", R"(parsing time "2006-01-02T15:04:05")" + as + R"("" as "Z07:00")"},
  };
  for (const auto& c : cases) {
    auto got = ParseRFC3339Strict(c.text);
    if (c.want.empty()) {
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Text();
      EXPECT_TRUE(got->SameRepresentation(mustParse(c.text)));
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error().Text(), c.want);
    }
  }
}

TEST(Time, ComparesInstantsToTheNanosecond) {
  Time a = mustParse("2024-05-01T10:00:00Z");
  // 12:00 at +02:00 is 10:00 in UTC, so a and b are one instant written in two zones.
  Time b = mustParse("2024-05-01T12:00:00+02:00");
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a.Equal(b));
  EXPECT_FALSE(a.SameRepresentation(b));
  // UTC() keeps the instant and sets the offset to zero, which is all that told b from a.
  EXPECT_TRUE(a.SameRepresentation(b.UTC()));

  Time later = a.Add(Nanosecond);
  EXPECT_TRUE(a < later);
  EXPECT_TRUE(b.Before(later));
  EXPECT_TRUE(later.After(b));
  // x.Sub(y) is x minus y, so swapping the two flips the sign.
  EXPECT_EQ(later.Sub(b), Nanosecond);
  EXPECT_EQ(b.Sub(later), -Nanosecond);

  // A deadline of exactly 24 hours holds; one nanosecond more does not.
  Time limit = a.Add(24 * Hour);
  EXPECT_FALSE(mustParse("2024-05-02T10:00:00Z") > limit);
  EXPECT_TRUE(mustParse("2024-05-02T10:00:00.000000001Z") > limit);
  // 11:00 at +01:00 is 10:00 in UTC, so this too is one nanosecond past the limit; comparing wall
  // clocks would be an hour off.
  EXPECT_TRUE(mustParse("2024-05-02T11:00:00.000000001+01:00") > limit);
}

TEST(Time, AddCarriesNanosecondsAndKeepsTheZone) {
  Time t = mustParse("2024-05-01T10:00:00.5+02:00");
  // 0.5 s plus 0.7 s makes 1.2 s, so one whole second carries.
  EXPECT_EQ(t.Add(700 * Millisecond).FormatRFC3339Nano(), "2024-05-01T10:00:01.2+02:00");
  // 0.5 s minus 0.7 s is below zero, so a second is borrowed and the fraction becomes 0.8.
  EXPECT_EQ(t.Add(-700 * Millisecond).FormatRFC3339Nano(), "2024-05-01T09:59:59.8+02:00");
  EXPECT_EQ(t.Add(-500 * Millisecond).FormatRFC3339Nano(), "2024-05-01T10:00:00+02:00");
  EXPECT_EQ(t.Add(14 * Hour).FormatRFC3339Nano(), "2024-05-02T00:00:00.5+02:00");
  EXPECT_EQ(t.Add(-Duration(1)).Add(Duration(1)), t);
  // The half second is dropped, not rounded up.
  EXPECT_EQ(t.FormatRFC3339(), "2024-05-01T10:00:00+02:00");
  // The offset is printed twice, the second time in the place where a UTC value prints "UTC".
  EXPECT_EQ(t.String(), "2024-05-01 10:00:00.5 +0200 +0200");
  // In takes an offset in seconds: -9000 is minus 2 h 30 min, and t is 08:00:00.5 in UTC, hence
  // 05:30:00.5.
  EXPECT_EQ(t.In(-9000).String(), "2024-05-01 05:30:00.5 -0230 -0230");
}

TEST(Time, SubSaturatesWhenTheSpanExceedsADuration) {
  Time now = Time::Now();
  // About two thousand years lie between the two, more than a Duration holds, so the result sticks
  // at the end that matches its sign.
  EXPECT_EQ(Time::Zero().Sub(now), Duration::Min());
  EXPECT_EQ(now.Sub(Time::Zero()), Duration::Max());
  Time end = mustParse("9999-12-31T23:59:59.999999999Z");
  // The true span is twice Duration::Max(), and the additions must not wrap on the way past year
  // 9999.
  EXPECT_EQ(end.Add(Duration::Max()).Add(Duration::Max()).Sub(end), Duration::Max());
  // Spans just inside the range, whose whole seconds alone would not fit.
  Time late = Time::FromUnixNano(999'999'999);
  for (Duration d : {Duration::Max() - Nanosecond, Duration::Min() + Nanosecond, Duration::Max(), Duration::Min()}) {
    // Starting at .999999999 makes the seconds and the fraction pull in opposite directions. A
    // step of 1.5 s, for example, ends at 2.499999999: two whole seconds apart, less half a second
    // of fraction.
    EXPECT_EQ(late.Add(d).Sub(late), d) << d.Nanoseconds();
    EXPECT_EQ(Time::FromUnixNano(0).Add(d).Sub(Time::FromUnixNano(0)), d) << d.Nanoseconds();
  }
}

TEST(Time, UnixConversions) {
  Time epoch = Time::FromUnixNano(0);
  EXPECT_EQ(epoch.FormatRFC3339Nano(), "1970-01-01T00:00:00Z");
  EXPECT_EQ(Time::FromUnixNano(-1).FormatRFC3339Nano(), "1969-12-31T23:59:59.999999999Z");
  // Milliseconds round down, not towards zero: one nanosecond before the epoch is already in
  // millisecond -1.
  EXPECT_EQ(Time::FromUnixNano(-1).UnixMilli(), -1);
  Time t = mustParse("2024-05-01T12:00:00.123456789+02:00");
  EXPECT_EQ(t.UnixNano(), 1714557600123456789);
  EXPECT_EQ(t.UnixMilli(), 1714557600123);
  EXPECT_TRUE(Time::FromUnixNano(t.UnixNano()).SameRepresentation(t.UTC()));
  // Out of the int64 nanosecond range: the nearest end, never a wrapped value.
  EXPECT_EQ(Time::Zero().UnixNano(), std::numeric_limits<int64_t>::min());
  // The same instant that is too far back for nanoseconds fits when counted in milliseconds:
  // 719,162 days before the epoch.
  EXPECT_EQ(Time::Zero().UnixMilli(), -62135596800000);

  auto sys =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The two clocks are read one after the other, so they may differ, but by less than one second.
  EXPECT_LT(std::llabs(Time::Now().UnixNano() - sys), int64_t{1'000'000'000});
  EXPECT_EQ(Time::Now().Offset(), 0);
}

TEST(Time, DateCarriesFieldsOutOfRange) {
  EXPECT_EQ(Time::Date(2024, 13, 1, 0, 0, 0).FormatRFC3339Nano(), "2025-01-01T00:00:00Z");
  // Day 0 is the day before the first, so it gives the last of February, the 29th in a leap year.
  EXPECT_EQ(Time::Date(2024, 3, 0, 0, 0, 0).FormatRFC3339Nano(), "2024-02-29T00:00:00Z");
  EXPECT_EQ(Time::Date(2024, 1, 1, 0, 0, -1).FormatRFC3339Nano(), "2023-12-31T23:59:59Z");
  // Month 0 of 2024 is December 2023; one nanosecond before its first day falls in November.
  EXPECT_EQ(Time::Date(2024, 0, 1, 0, 0, 0, -1).FormatRFC3339Nano(), "2023-11-30T23:59:59.999999999Z");
  // The last argument is the offset in seconds, and the fields are read in that zone: noon at
  // +01:00 is 11:00 in UTC.
  EXPECT_EQ(Time::Date(2024, 5, 1, 12, 0, 0, 0, 3600).UTC().FormatRFC3339Nano(), "2024-05-01T11:00:00Z");
}

// Walks every day from year 1 to 9999: each is the day after the one before,
// and reads back to the instant it came from.
TEST(Time, CalendarIsContinuousOverTheWholeRange) {
  Civil prev = Time::Zero().Fields();
  int64_t days = 0;
  // The walk starts on 2 January because prev already holds the first day, and it stops on the
  // first day of year 10000.
  for (Time t = Time::Date(1, 1, 2, 0, 0, 0); t.Fields().year < 10000; t = t.Add(24 * Hour)) {
    Civil c = t.Fields();
    bool nextDay = c.year == prev.year && c.month == prev.month && c.day == prev.day + 1;
    bool nextMonth = c.year == prev.year && c.month == prev.month + 1 && c.day == 1;
    bool nextYear = c.year == prev.year + 1 && c.month == 1 && c.day == 1 && prev.month == 12 && prev.day == 31;
    ASSERT_TRUE(nextDay || nextMonth || nextYear) << t.FormatRFC3339Nano();
    // The text round trip runs at month changes within a year, on the last day of the month just
    // left, which is t minus 24 hours. A change of year does not count as nextMonth.
    if (nextMonth) {
      ASSERT_TRUE(
          mustParse(Time::Date(prev.year, prev.month, prev.day, 0, 0, 0).FormatRFC3339Nano()).Equal(t.Add(-24 * Hour)));
    }
    ASSERT_TRUE(Time::Date(c.year, c.month, c.day, 0, 0, 0).Equal(t));
    prev = c;
    ++days;
  }
  // The loop did not count 1 January of year 1, hence the plus one. The total is 9999 times 365
  // plus 2424 leap days.
  EXPECT_EQ(days + 1, 3'652'059);  // days in years 1..9999
}

}  // namespace
}  // namespace vorl::platform::clock
