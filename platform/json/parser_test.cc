/*
 * Checks the reader and the values it yields by running tables of small texts through ParseWhole
 * and ParseFirst and comparing error words, spans, decoded strings, converted numbers and printed
 * forms. A row that should fail is compared as text through errorOf; a row that should succeed is
 * asserted first, because its values are reached through the result. The values point into the
 * document that holds them, so each test keeps its result alive while it looks at them. The error
 * words are matched exactly, so rewording a message in the parser means changing the tables here
 * too.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/fmt/fmt.h"
#include "platform/json/value.h"

namespace vorl::platform::json {
namespace {

// Folds success and failure into one string, so a table can list good and bad inputs side by side
// and a mismatch shows the reader's own words. No reader message reads "<ok>", so the two outcomes
// can't be confused.
std::string errorOf(const Result<Document>& r) { return r ? std::string("<ok>") : r.error().Text(); }

// The words depend on where the reader stands when it meets the bad byte. In "01" the number ends
// after the 0, as a leading zero takes no more digits, so the 1 is trailing text. After a comma an
// array goes straight on to a value and an object to a key, which is why "[1,]" and {"a":1,} are
// refused in different words.
TEST(ParseWhole, RefusesBadTextWithTheReadersWords) {
  // The offending byte is quoted as a code point of its own, not decoded as UTF-8: the mark's
  // first byte, 0xEF, is reported as U+00EF.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {" \t\r\n", "unexpected end of JSON input"},
      {"[1,", "unexpected end of JSON input"},
      {"\"abc", "unexpected end of JSON input"},
      {"{\"a\":1} x", "invalid character 'x' after top-level value"},
      {"{\"a\":1}}", "invalid character '}' after top-level value"},
      {"01", "invalid character '1' after top-level value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"[\"a\":1]", "invalid character ':' after array element"},
      {"{,}", "invalid character ',' looking for beginning of object key string"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"\"a\x01\"", "invalid character '\\x01' in string literal"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"trux", "invalid character 'x' in literal true (expecting 'e')"},
      {"nulL", "invalid character 'L' in literal null (expecting 'l')"},
      {"'a'", "invalid character '\\'' looking for beginning of value"},
      {"\xEF\xBB\xBF{}", "invalid character '\u00ef' looking for beginning of value"},  // a byte-order mark
      {"\v1", "invalid character '\\v' looking for beginning of value"},
      {"+1", "invalid character '+' looking for beginning of value"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(ParseWhole(c.in)), c.want) << c.in;
}

// A text cut off inside a token: the whole-text reader ends its scan with a
// blank and reports what the cut token makes of it; the first-value reader
// reports only a value cut short. A number that could end where the text
// ends is whole for both.
TEST(ParseWholeAndFirst, WordATextCutOffInsideAToken) {
  struct Case {
    std::string in, whole, first;
  } cases[] = {
      {"n", "invalid character ' ' in literal null (expecting 'u')", "unexpected EOF"},
      {"nul", "invalid character ' ' in literal null (expecting 'l')", "unexpected EOF"},
      {"t", "invalid character ' ' in literal true (expecting 'r')", "unexpected EOF"},
      {"tru", "invalid character ' ' in literal true (expecting 'e')", "unexpected EOF"},
      {"fals", "invalid character ' ' in literal false (expecting 'e')", "unexpected EOF"},
      {"[1,nu", "invalid character ' ' in literal null (expecting 'l')", "unexpected EOF"},
      {"-", "invalid character ' ' in numeric literal", "unexpected EOF"},
      {"1.", "invalid character ' ' after decimal point in numeric literal", "unexpected EOF"},
      {"1e", "invalid character ' ' in exponent of numeric literal", "unexpected EOF"},
      {"1e+", "invalid character ' ' in exponent of numeric literal", "unexpected EOF"},
      {"{\"a\":-0.5E-", "invalid character ' ' in exponent of numeric literal", "unexpected EOF"},
      {"\"\\", "invalid character ' ' in string escape code", "unexpected EOF"},
      {"\"ab\\n\\", "invalid character ' ' in string escape code", "unexpected EOF"},
      {"\"\\u", "invalid character ' ' in \\u hexadecimal character escape", "unexpected EOF"},
      {"\"\\u00", "invalid character ' ' in \\u hexadecimal character escape", "unexpected EOF"},
      {"\"\\ud800\\u12", "invalid character ' ' in \\u hexadecimal character escape", "unexpected EOF"},
      // Cut between tokens or inside a string's text: no token to blame.
      {"\"abc", "unexpected end of JSON input", "unexpected EOF"},
      {"\"\\u0041", "unexpected end of JSON input", "unexpected EOF"},
      {"[1", "unexpected end of JSON input", "unexpected EOF"},
      {"{\"a\"", "unexpected end of JSON input", "unexpected EOF"},
      {"[-1.5e3", "unexpected end of JSON input", "unexpected EOF"},
      // Complete at the end of the text.
      {"1", "<ok>", "<ok>"},
      {"-0", "<ok>", "<ok>"},
      {"1.5", "<ok>", "<ok>"},
      {"2E+10", "<ok>", "<ok>"},
      {"null", "<ok>", "<ok>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf(ParseWhole(c.in)), c.whole) << c.in;
    EXPECT_EQ(errorOf(ParseFirst(c.in)), c.first) << c.in;
  }
  // The offset of the blank is the end of the text.
  Result<Document> r = ParseWhole("[nul");
  // Stops the test here on an unexpected success, since the lines below read the error.
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().Find<SyntaxError>(), nullptr);
  // The text has bytes 0 to 3, so 4 is one past the last: the reported blank is not in the text,
  // and this offset must not be used to index it.
  EXPECT_EQ(r.error().Find<SyntaxError>()->offset, 4u);
}

// The limit is tested before a container is opened, so exactly kMaxDepth open containers pass and
// the next opening bracket fails. Arrays and objects have separate checks in the reader, hence
// both are tried.
TEST(ParseWhole, LimitsNestingDepth) {
  std::string deepest = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(ParseWhole(deepest).has_value());
  std::string deeper = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  EXPECT_EQ(errorOf(ParseWhole(deeper)), "invalid character '[' exceeded max depth");
  std::string objects;
  // The bound is inclusive, giving kMaxDepth + 1 objects. They are never closed, but the last '{'
  // is refused before the reader gets to the end of the text, so the error is about depth and not
  // about a missing end.
  for (size_t i = 0; i <= kMaxDepth; ++i) objects += "{\"a\":";
  EXPECT_EQ(errorOf(ParseWhole(objects)), "invalid character '{' exceeded max depth");
}

// The message itself carries no position; the offset travels as a payload looked up by its type.
// It counts bytes from 0, blanks included: in "[1, x]" the x is byte 4.
TEST(ParseWhole, SyntaxErrorKeepsItsOffsetOutsideTheText) {
  Result<Document> r = ParseWhole("[1, x]");
  ASSERT_FALSE(r);
  const SyntaxError* at = r.error().Find<SyntaxError>();
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->offset, 4u);
}

// The end is recorded as soon as the first value closes, and what follows is not examined, so
// "truex" and "123abc" succeed. A token that has begun must still be finished: "1.5e" fails and
// does not fall back to 1.5.
TEST(ParseFirst, ReadsOnlyTheFirstValue) {
  struct Case {
    // An empty wantErr marks a row that must parse; wantRaw and wantEnd are compared for those
    // rows alone.
    std::string in, wantErr, wantRaw;
    size_t wantEnd;
  } cases[] = {
      {"", "EOF", "", 0},
      {"  \n", "EOF", "", 0},
      {"[1,", "unexpected EOF", "", 0},
      {"1.5e", "unexpected EOF", "", 0},
      {" {\"a\":1} xyz", "", "{\"a\":1}", 8},
      {"{\"a\":1}{", "", "{\"a\":1}", 7},
      {"123abc", "", "123", 3},
      {"truex", "", "true", 4},
      {"01", "", "0", 1},
      {"\"s\"\"t\"", "", "\"s\"", 3},
      {"[1 2]", "invalid character '2' after array element", "", 0},
  };
  for (const Case& c : cases) {
    Result<Document> r = ParseFirst(c.in);
    if (!c.wantErr.empty()) {
      EXPECT_EQ(errorOf(r), c.wantErr) << c.in;
      continue;
    }
    ASSERT_TRUE(r) << c.in << ": " << r.error().Text();
    EXPECT_EQ(r->Root().Raw(), c.wantRaw) << c.in;
    // The end counts from the start of the text, not of the value: one leading blank plus the
    // seven bytes of {"a":1} gives 8.
    EXPECT_EQ(r->End(), c.wantEnd) << c.in;
  }
}

TEST(ParseStrings, DecodeEscapesAndReplaceBadText) {
  // Bad UTF-8 is replaced byte by byte, not sequence by sequence: the three bytes of an encoded
  // surrogate give three U+FFFD, and a character cut after two bytes gives two.
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u20AC")", "é€"},
      {R"("\ud83d\ude00")", "😀"},
      {R"("\ud800")", "\uFFFD"},
      {R"("\ud800x")", "\uFFFDx"},
      {R"("\udc00\ud800")", "\uFFFD\uFFFD"},
      {R"("\ud800\u0041")", "\uFFFDA"},
      {R"("\ud800\ud800\udc00")", "\uFFFD\U00010000"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"a\xff"
       "b\"",
       "a\uFFFDb"},
      {"\"\xed\xa0\x80\"", "\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\"\xc0\xaf\"", "\uFFFD\uFFFD"},            // an overlong form
      {"\"cut \xe2\x82\"", "cut \uFFFD\uFFFD"},
      {"\"\xe2\x82\xac and \xf0\x9f\x98\x80\"", "€ and 😀"},
      {"\"\x7f\"", "\x7f"},
  };
  for (const Case& c : cases) {
    Result<Document> r = ParseWhole(c.in);
    ASSERT_TRUE(r) << c.in << ": " << r.error().Text();
    EXPECT_EQ(r->Root().AsString(), c.want) << c.in;
    // Decoding leaves the raw span alone: it still has the quotes, the escapes and even the bad
    // bytes as they were written.
    EXPECT_EQ(r->Root().Raw(), c.in);
  }
}

// Well-formed non-ASCII text does not force a copy; the escape in the second string does, so that
// one is decoded into a buffer outside the text.
TEST(ParseStrings, PlainStringsAreViewsIntoTheText) {
  Result<Document> r = ParseWhole(R"(["plain é", "esc\n"])");
  ASSERT_TRUE(r);
  std::string_view text = r->Text();
  std::string_view plain = r->Root().At(0)->AsString();
  std::string_view esc = r->Root().At(1)->AsString();
  EXPECT_TRUE(plain.data() >= text.data() && plain.data() < text.data() + text.size());
  EXPECT_FALSE(esc.data() >= text.data() && esc.data() < text.data() + text.size());
  EXPECT_EQ(esc, "esc\n");
}

TEST(Document, ViewsSurviveAMove) {
  // A short text lives inside the string object itself; moving the
  // document must not leave the views pointing at the old place.
  Result<Document> r = ParseWhole(R"({"k":"v\n","w":"x"})");
  ASSERT_TRUE(r);
  Document doc = std::move(*r);
  Document moved = std::move(doc);
  // The two members cover both places a view can point to: "v\n" was decoded into the document's
  // buffer, while "x" lies in the text itself.
  EXPECT_EQ(moved.Root().Find("k")->AsString(), "v\n");
  EXPECT_EQ(moved.Root().Find("w")->AsString(), "x");
  EXPECT_EQ(moved.Raw(moved.Root()), R"({"k":"v\n","w":"x"})");
}

TEST(Values, KeepMembersInOrderWithDuplicatesAndSpans) {
  std::string text = R"( { "a" : [ 1, 2 ] , "b":{"x":null}, "a" : "last", "A": true } )";
  Result<Document> r = ParseWhole(text);
  ASSERT_TRUE(r);
  const Value& root = r->Root();
  ASSERT_TRUE(root.IsObject());
  // Both members named "a" are counted; duplicates are not merged on reading.
  EXPECT_EQ(root.Size(), 4u);
  std::vector<std::string> keys, raws;
  for (Member m : root.Members()) {
    keys.emplace_back(m.key);
    raws.emplace_back(r->Raw(m.value));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "a", "A"}));
  EXPECT_EQ(raws, (std::vector<std::string>{"[ 1, 2 ]", R"({"x":null})", R"("last")", "true"}));
  EXPECT_EQ(root.Find("a")->AsString(), "last");  // the last exact match
  EXPECT_TRUE(root.Find("A")->AsBool());
  // The key "x" exists only inside the object under "b": the lookup covers an object's own members
  // and does not descend.
  EXPECT_EQ(root.Find("x"), nullptr);
  Span s = r->SpanOf(*root.Find("b"));
  EXPECT_EQ(text.substr(s.begin, s.end - s.begin), R"({"x":null})");
  // The text has one blank before the root and one after it, and neither belongs to the root's
  // span. The end below likewise stops before the last blank, although the whole-text reader goes
  // on to check it.
  EXPECT_EQ(r->Raw(root), text.substr(1, text.size() - 2));
  EXPECT_EQ(r->End(), text.size() - 1);
  // Nested containers are skipped whole while iterating.
  std::vector<std::string> items;
  Result<Document> list = ParseWhole(R"([[1,[2]],{"a":[3]},4])");
  ASSERT_TRUE(list);
  // Values lie in one flat array, and each container records how many entries it spans, itself
  // included. For [1,[2]] that is four: the outer array, 1, the inner array and 2. Stepping by one
  // entry would yield the inner values as items.
  for (const Value& v : list->Root().Items()) items.emplace_back(v.Raw());
  EXPECT_EQ(items, (std::vector<std::string>{"[1,[2]]", R"({"a":[3]})", "4"}));
  // Three items occupy indexes 0 to 2; an index past them gives null.
  EXPECT_EQ(list->Root().At(3), nullptr);
}

// Integer conversions go by how the literal is written, so 7.0 and 1e2 are no integers despite
// their whole values, and -0 is a signed zero but not an unsigned one. For doubles the two
// extremes differ: 1e400 is too large and gives nothing, while 1e-400 is too small and gives 0.
TEST(Values, NumbersKeepTheirLiteralAndConvertByGoRules) {
  struct Case {
    std::string lit;
    std::optional<int64_t> i;
    std::optional<uint64_t> u;
    std::optional<double> d;
  } cases[] = {
      {"7", 7, 7u, 7.0},
      {"-0", 0, std::nullopt, -0.0},
      {"-1", -1, std::nullopt, -1.0},
      {"7.0", std::nullopt, std::nullopt, 7.0},
      {"1e2", std::nullopt, std::nullopt, 100.0},
      {"1E+2", std::nullopt, std::nullopt, 100.0},
      {"9223372036854775807", INT64_MAX, 9223372036854775807u, 9223372036854775807.0},
      {"9223372036854775808", std::nullopt, 9223372036854775808u, 9223372036854775808.0},
      {"-9223372036854775808", INT64_MIN, std::nullopt, -9223372036854775808.0},
      {"18446744073709551616", std::nullopt, std::nullopt, 18446744073709551616.0},
      {"1e400", std::nullopt, std::nullopt, std::nullopt},
      {"-1e400", std::nullopt, std::nullopt, std::nullopt},
      {"1e-400", std::nullopt, std::nullopt, 0.0},
      {"0." + std::string(399, '0') + "1", std::nullopt, std::nullopt, 0.0},
      {"0." + std::string(320, '0') + "1", std::nullopt, std::nullopt, 1e-321},  // a subnormal
  };
  for (const Case& c : cases) {
    Result<Document> r = ParseWhole(c.lit);
    ASSERT_TRUE(r) << c.lit;
    const Value& v = r->Root();
    EXPECT_EQ(v.Literal(), c.lit);
    EXPECT_EQ(v.AsInt64(), c.i) << c.lit;
    EXPECT_EQ(v.AsUint64(), c.u) << c.lit;
    EXPECT_EQ(v.AsDouble(), c.d) << c.lit;
  }
  Result<Document> neg = ParseWhole("-0");
  // Needed besides the table, because -0.0 == 0.0 holds and the comparison there would accept a
  // zero that had lost its sign.
  EXPECT_TRUE(std::signbit(*neg->Root().AsDouble()));
  Result<Document> s = ParseWhole(R"("7")");
  // A string of digits is not a number: it does not convert, and its literal is empty.
  EXPECT_EQ(s->Root().AsInt64(), std::nullopt);
  EXPECT_EQ(s->Root().Literal(), "");
}

// Numbers print as doubles whatever their spelling, so 100000 stays plain but 1e6 becomes 1e+06.
// Maps print with sorted keys and one entry per key, the last duplicate winning: "b" shows 2 and
// its earlier list is gone, though iterating over the members would still give both.
TEST(Values, PrintUnderPercentVAndT) {
  struct Case {
    std::string json, v, t;
  } cases[] = {
      {"null", "<nil>", "<nil>"},
      {"true", "true", "bool"},
      {R"("a b")", "a b", "string"},
      {"8080", "8080", "float64"},
      {"1e6", "1e+06", "float64"},
      {"1234567", "1.234567e+06", "float64"},
      {"0.00001", "1e-05", "float64"},
      {"100000", "100000", "float64"},
      {"0.5", "0.5", "float64"},
      {"-0", "-0", "float64"},
      {R"(["roll", "together", ["x", 1]])", "[roll together [x 1]]", "[]interface {}"},
      {R"({"b": [1, "y"], "a": 1, "b": 2})", "map[a:1 b:2]", "map[string]interface {}"},
      {"{}", "map[]", "map[string]interface {}"},
  };
  for (const Case& c : cases) {
    Result<Document> r = ParseWhole(c.json);
    ASSERT_TRUE(r) << c.json;
    EXPECT_EQ(fmt::Sprintf("%v", r->Root()), c.v) << c.json;
    EXPECT_EQ(fmt::Sprintf("%T", r->Root()), c.t) << c.json;
  }
  Result<Document> r = ParseWhole(R"(["a", {"k": "v"}])");
  // The verb reaches every level: the list's string, the nested map's key and its value are each
  // quoted.
  EXPECT_EQ(fmt::Sprintf("%q", r->Root()), R"(["a" map["k":"v"]])");
  // A verb that does not fit a member marks that member alone, as for any value.
  Result<Document> mixed = ParseWhole(R"(["a", 1, true])");
  EXPECT_EQ(fmt::Sprintf("%d", mixed->Root()), "[%!d(string=a) %!d(float64=1) %!d(bool=true)]");
  EXPECT_EQ(fmt::Sprintf("%s", mixed->Root()), "[a %!s(float64=1) %!s(bool=true)]");
  // A null inside a list or map is <nil> under any verb; only a null at the
  // top is a verb that does not fit.
  struct Null {
    std::string json, format, want;
  } nulls[] = {
      {"null", "%q", "%!q(<nil>)"},
      {"[null]", "%q", "[<nil>]"},
      {R"({"k":null})", "%q", R"(map["k":<nil>])"},
      {R"({"k":[null,"a"]})", "%q", R"(map["k":[<nil> "a"]])"},
      {"[null]", "%d", "[<nil>]"},
      {R"({"k":null})", "%s", "map[k:<nil>]"},
  };
  for (const Null& c : nulls) {
    Result<Document> n = ParseWhole(c.json);
    ASSERT_TRUE(n) << c.json;
    EXPECT_EQ(fmt::Sprintf(c.format, n->Root()), c.want) << c.format << " " << c.json;
  }
}

// A map's keys are strings and take the verb as any string does: quoted
// under %q, hex under %x, a verb that does not fit under %d.
TEST(Values, PrintMapKeysUnderTheVerb) {
  // Under %x the key k is byte 0x6b and the value v is 0x76. In the %t row both keys are marked as
  // misfits, at either depth, while the boolean prints normally, so one bad key does not spoil its
  // value.
  struct Case {
    std::string json, format, want;
  } cases[] = {
      {R"({"k":"v"})", "%v", "map[k:v]"},
      {R"({"k":"v"})", "%s", "map[k:v]"},
      {R"({"k":"v"})", "%q", R"(map["k":"v"])"},
      {R"({"k":"v"})", "%x", "map[6b:76]"},
      {R"({"k":"v"})", "%X", "map[6B:76]"},
      {R"({"k":1})", "%d", "map[%!d(string=k):%!d(float64=1)]"},
      {R"({"b":{"a":true}})", "%t", "map[%!t(string=b):map[%!t(string=a):true]]"},
  };
  for (const Case& c : cases) {
    Result<Document> r = ParseWhole(c.json);
    ASSERT_TRUE(r) << c.json;
    EXPECT_EQ(fmt::Sprintf(c.format, r->Root()), c.want) << c.format << " " << c.json;
  }
}

}  // namespace
}  // namespace vorl::platform::json
