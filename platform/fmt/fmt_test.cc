/*
 * Holds the formatter and its text helpers to exact output, mostly through tables of input and
 * wanted text. Plain C++ values go into Sprintf, so each check covers the choice of Arg
 * constructor as well as the rendering under the verb. Expectations compare whole strings, so a
 * change of a single byte in quoting, padding or misuse marks fails here.
 */
#include "platform/fmt/fmt.h"

#include <gtest/gtest.h>
#include <limits>

namespace vorl::platform::fmt {
namespace {

// Has String() but no FormatValue, so Arg stores it as Custom and printCustom takes the Stringer
// branch. The resulting text is then formatted as a string, which is why %q quotes it.
struct Named {
  std::string name;
  std::string String() const { return "named " + name; }
};

// An invalid byte and a real U+FFFD decode to the same value and differ only in width, 1 against
// 3, so one must come out as \xff and the other unchanged. The NUL case passes its length because
// a plain literal would end at the NUL.
TEST(Quote, FollowsGoQuoting) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"é and — kept", "\"é and — kept\""},
      {"emoji 😀", "\"emoji 😀\""},
      {"nbsp\u00a0", R"("nbsp\u00a0")"},
      {"soft\u00adhyphen", R"("soft\u00adhyphen")"},
      {"zero\u200bwidth", R"("zero\u200bwidth")"},
      {"line\u2028sep", R"("line\u2028sep")"},
      {"del\x7f", R"("del\x7f")"},
      {"bad\xff byte", R"("bad\xff byte")"},
      {"cut \xe2\x82", R"("cut \xe2\x82")"},
      {std::string("nul\0", 4), R"("nul\x00")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"ctl\x01", R"("ctl\x01")"},
      {"q\"b\\'", R"("q\"b\\'")"},
      {"tag \U000e0001", R"("tag \U000e0001")"},
      {"private \ue000", R"("private \ue000")"},
      {"replacement \ufffd kept", "\"replacement \ufffd kept\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(Quote, ByteAsCharacterLiteral) {
  struct Case {
    unsigned char b;
    std::string want;
  } cases[] = {
      {'.', "'.'"},          {' ', "' '"},          {'\'', R"('\'')"},     {'"', "'\"'"},
      {0x01, R"('\x01')"},   {0x7f, R"('\x7f')"},   {0x80, R"('\u0080')"}, {0x9f, R"('\u009f')"},
      {0xa0, R"('\u00a0')"}, {0xad, R"('\u00ad')"}, {0xc3, "'Ã'"},         {'\n', R"('\n')"},
  };
  // The byte is cast to int so that a failure shows its number, not a raw character.
  for (const auto& c : cases) EXPECT_EQ(Sprintf("%q", c.b), c.want) << int(c.b);
  EXPECT_EQ(Sprintf("%q", '='), "'='");
}

TEST(Sprintf, VerbsOverScalars) {
  EXPECT_EQ(Sprintf("%s and %v", "a", std::string("b")), "a and b");
  EXPECT_EQ(Sprintf("%q", "x\ty"), R"("x\ty")");
  // The last value exceeds the int64_t range, so it is right only if unsigned arguments stay
  // unsigned up to the digits.
  EXPECT_EQ(Sprintf("%d %v %d", 42, -7, uint64_t{18446744073709551615u}), "42 -7 18446744073709551615");
  // The magnitude of this minimum does not fit in int64_t, so negating it as a signed value would
  // overflow.
  EXPECT_EQ(Sprintf("%d", std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(Sprintf("%v %t", true, false), "true false");
  EXPECT_EQ(Sprintf("%x %X %x", 255, 255, "hi"), "ff FF 6869");
  EXPECT_EQ(Sprintf("100%%"), "100%");
  // The sign counts towards the width and zeros go after it: -42 in width 5 gets two zeros, -0042.
  EXPECT_EQ(Sprintf("%5d|%-5s|%05d", 42, "ab", -42), "   42|ab   |-0042");
  // Precision means digits after the point for a float, but a maximum length for a string.
  EXPECT_EQ(Sprintf("%.2f %.3s", 3.14159, "abcdef"), "3.14 abc");
  EXPECT_EQ(Sprintf("%v", nullptr), "<nil>");
  EXPECT_EQ(Sprintf("%v", Named{"x"}), "named x");
  EXPECT_EQ(Sprintf("%q", Named{"x"}), R"("named x")");
}

TEST(Sprintf, GoMarksForMisuse) {
  EXPECT_EQ(Sprintf("%d", "hi"), "%!d(string=hi)");
  EXPECT_EQ(Sprintf("%s", 5), "%!s(int=5)");
  EXPECT_EQ(Sprintf("%s and %s", "a"), "a and %!s(MISSING)");
  EXPECT_EQ(Sprintf("%s", "a", 3), "a%!(EXTRA int=3)");
  // A nil has no type=value pair to show, so the mark holds <nil> alone.
  EXPECT_EQ(Sprintf("%s", nullptr), "%!s(<nil>)");
}

// The decimal exponent picks the layout, not the number of digits: 123456.5 has seven digits but
// exponent 5 and stays plain, while 1e6 has exponent 6 and switches. Likewise 0.0001 stays plain
// at -4.
TEST(Sprintf, NumbersInShortestForm) {
  struct Case {
    double v;
    std::string want;
  } cases[] = {
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {100000, "100000"},
      {0.00001, "1e-05"},
      {0.0001, "0.0001"},
      {8080, "8080"},
      {0.5, "0.5"},
      {-0.0, "-0"},
      {1e21, "1e+21"},
      {1.5e-300, "1.5e-300"},
      {3, "3"},
      {0.1, "0.1"},
      {123456.5, "123456.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sprintf("%v", c.v), c.want) << c.want;
  // A 32-bit float has the shortest digits of its own precision.
  EXPECT_EQ(Sprintf("%v %v %v %T", 0.1f, 1e6f, 16777216.0f, 0.1f), "0.1 1e+06 1.6777216e+07 float32");
  EXPECT_EQ(FormatFloat(1e21, 'e', -1), "1e+21");
  EXPECT_EQ(FormatFloat(1e-7, 'e', -1), "1e-07");
  // Format 'f' never switches to an exponent, however many zeros that takes.
  EXPECT_EQ(FormatFloat(1e20, 'f', -1), "100000000000000000000");
  EXPECT_EQ(FormatFloat(0.000001, 'f', -1), "0.000001");
  EXPECT_EQ(FormatFloat(std::numeric_limits<double>::infinity(), 'g', -1), "+Inf");
}

TEST(Sprintf, ListsAndMaps) {
  std::vector<std::string> words{"roll", "together", "record"};
  EXPECT_EQ(Sprintf("%v", words), "[roll together record]");
  EXPECT_EQ(Sprintf("%q", words), R"(["roll" "together" "record"])");
  std::vector<std::vector<int>> nested{{1, 2}, {}};
  EXPECT_EQ(Sprintf("%v", nested), "[[1 2] []]");
  // Inserted out of order on purpose: the output follows the map's key order.
  std::map<std::string, int> m{{"b", 2}, {"a", 1}};
  EXPECT_EQ(Sprintf("%v", m), "map[a:1 b:2]");
  // Container names are built from the element types, not from the contents, so an empty list
  // would be named the same.
  EXPECT_EQ(Sprintf("%T %T %T", words, m, 1.5), "[]string map[string]int float64");
  std::optional<int> none;
  EXPECT_EQ(Sprintf("%v %v", none, std::optional<int>(3)), "<nil> 3");
}

TEST(Errorf, WrapsTheCauseOfW) {
  static const Error sentinel = Error::Sentinel("delivery: unknown value version");
  Error e = Errorf("%w: the value is version %d", sentinel, 2);
  EXPECT_EQ(e.Text(), "delivery: unknown value version: the value is version 2");
  EXPECT_TRUE(Is(e, sentinel));
  Error outer = Errorf("reading the process account at %s: %w", "/etc/acct", e);
  // The sentinel is two wraps down here, so Is() has to follow the whole chain of causes.
  EXPECT_TRUE(Is(outer, sentinel));
  EXPECT_EQ(outer.Text(),
            "reading the process account at /etc/acct: delivery: unknown value version: the value is version 2");
  // %v prints the text and keeps nothing.
  EXPECT_FALSE(Is(Errorf("saw (%v)", sentinel), sentinel));
}

TEST(Text, TrimSpaceAndRuneCount) {
  EXPECT_EQ(TrimSpace(" \t\u00a0 x y \u3000\n"), "x y");
  EXPECT_EQ(TrimSpace("\u200bx"), "\u200bx");  // zero-width space is not white space
  EXPECT_EQ(TrimSpace("   "), "");
  // The trailing invalid byte decodes as U+FFFD, which is not white space, so it stays.
  EXPECT_EQ(TrimSpace("\u0085x\xff"), "x\xff");
  EXPECT_EQ(TrimSpace("\x85x"), "\x85x");  // a lone continuation byte is not U+0085
  EXPECT_EQ(RuneCount("héllo"), 5u);
  EXPECT_EQ(RuneCount("a\xff\xfe"), 3u);
  EXPECT_EQ(RuneCount("\xe2\x82"), 2u);      // a cut sequence is two invalid bytes
  EXPECT_EQ(RuneCount("\xed\xa0\x80"), 3u);  // an encoded surrogate is invalid
}

}  // namespace
}  // namespace vorl::platform::fmt
