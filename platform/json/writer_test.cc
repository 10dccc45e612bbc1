/*
 * Checks the writer's exact output bytes, mostly through tables of inputs and expected texts. The
 * cases sit on the edges where a rule changes: escape ranges, float layout limits, empty
 * containers and duplicate keys. Failed writes are checked both for the null left in the text and
 * for the error that is kept.
 */
#include "platform/json/writer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "platform/json/any.h"

namespace vorl::platform::json {
namespace {

TEST(Writer, EscapesStringsAsThePeersDo) {
  // The control-byte case passes its length because its first byte is NUL, which would end a plain
  // C string. "bad\xff" is split from "byte" because 'b' would be read as another hex digit. ED A0
  // 80 encodes a surrogate, which is invalid UTF-8, so each of its three bytes is replaced.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain / text", R"("plain / text")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"<a href=x>&amp;</a>", R"("\u003ca href=x\u003e\u0026amp;\u003c/a\u003e")"},
      {"line\u2028para\u2029end", R"("line\u2028para\u2029end")"},
      {"del\x7f", "\"del\x7f\""},
      {"é — 😀 \uFFFD", "\"é — 😀 \uFFFD\""},
      {"bad\xff"
       "byte",
       R"("bad\ufffdbyte")"},
      {"cut\xe2\x82", R"("cut\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\u2027\u202a", "\"\u2027\u202a\""},  // the neighbours of the separators stay
  };
  for (const Case& c : cases) {
    Writer w;
    w.String(c.in);
    EXPECT_EQ(w.Text(), c.want) << c.in;
  }
}

TEST(Writer, WritesFloatsInTheShortestGoLayout) {
  // The pairs 1e20 and 1e21, and 1e-6 and 1e-7, lie on either side of the switch to exponent form.
  struct Case {
    double in;
    std::string want;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {1e6, "1000000"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.25e-7, "1.25e-7"},
      {1e-10, "1e-10"},
      {123456789.125, "123456789.125"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.in), c.want) << c.in;

  Writer w;
  w.BeginArray();
  w.Double(1);
  w.Double(std::nan(""));
  w.Double(INFINITY);
  w.EndArray();
  EXPECT_EQ(w.Text(), "[1,null,null]");
  ASSERT_TRUE(w.Err().has_value());
  // The infinity written after NaN does not replace the first error.
  EXPECT_EQ(w.Err()->Text(), "json: unsupported value: NaN");
}

TEST(Writer, PlacesCommasAndColonsInNestedOutput) {
  Writer w;
  w.BeginObject();
  w.Key("a");
  w.BeginArray();
  w.Int(-1);
  w.Uint(18446744073709551615u);
  // Empty containers between siblings show that closing one asks for a comma and opening one
  // clears it.
  w.BeginObject();
  w.EndObject();
  w.BeginArray();
  w.EndArray();
  w.Null();
  w.EndArray();
  w.Key("b<");
  w.Bool(false);
  w.Key("c");
  w.Number("1e2");
  w.EndObject();
  EXPECT_EQ(w.Text(), R"({"a":[-1,18446744073709551615,{},[],null],"b\u003c":false,"c":1e2})");
}

TEST(Writer, RecompactsRawText) {
  // Escapes already in the text and the invalid byte must come through unchanged, as must 2.50 and
  // both duplicate members.
  struct Case {
    std::string in, want;
  } cases[] = {
      {" { \"a\" : [ 1 , 2.50 ] ,\n\t\"b\" : \"x y\" } ", R"({"a":[1,2.50],"b":"x y"})"},
      {R"("<&>")", R"("\u003c\u0026\u003e")"},
      {"\"\u2028\"", R"("\u2028")"},
      {R"("keep \" \\ \u00e9 \n")", R"("keep \" \\ \u00e9 \n")"},
      {"\"bad \xff kept\"", "\"bad \xff kept\""},
      {R"({"dup":1,"dup":2})", R"({"dup":1,"dup":2})"},
      {"1e2", "1e2"},
  };
  for (const Case& c : cases) {
    Result<std::string> out = Compact(c.in);
    ASSERT_TRUE(out) << c.in;
    EXPECT_EQ(*out, c.want) << c.in;
  }

  Writer w;
  w.BeginArray();
  // Empty input is a success that writes null; broken input writes null too but fails. The array
  // stays well formed, and the next write still works.
  EXPECT_TRUE(w.WriteRaw(""));
  Status bad = w.WriteRaw("{oops");
  EXPECT_FALSE(bad);
  EXPECT_TRUE(w.WriteRaw(" [ 1 ] "));
  w.EndArray();
  EXPECT_EQ(w.Text(), "[null,null,[1]]");
  EXPECT_EQ(bad.error().Text(), "invalid character 'o' looking for beginning of object key string");
  EXPECT_TRUE(w.Err().has_value());
}

TEST(Writer, SortsKeysAtEveryLevel) {
  Result<std::string> out = SortKeys(R"({"b":{"z":1,"a":[{"y":1e2,"x":"<"}]},"a":null,"c":2,"a":true,"B":0})");
  ASSERT_TRUE(out);
  // Bytewise: capitals first; equal keys keep their order; numbers as written.
  EXPECT_EQ(*out, R"({"B":0,"a":null,"a":true,"b":{"a":[{"x":"\u003c","y":1e2}],"z":1},"c":2})");
  // A text that ends early gives an error, not a partial result.
  EXPECT_FALSE(SortKeys("[1,"));
}

TEST(Writer, WritesParsedValuesBackCompactly) {
  Result<Document> doc = ParseWhole("{ \"a\" : [ 1e2, \"x\\u00e9<\" ], \"b\":\"\xff\" }");
  ASSERT_TRUE(doc);
  Writer w;
  w.Write(doc->Root());
  EXPECT_EQ(w.Text(), "{\"a\":[1e2,\"x\u00e9\\u003c\"],\"b\":\"\uFFFD\"}");
}

}  // namespace
}  // namespace vorl::platform::json
