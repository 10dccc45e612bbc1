/*
 * Reads JSON text into generic trees, in one or both number modes, and checks them mostly by
 * writing them back and comparing the text. A shared helper does the parsing, while one test goes
 * through a record's field table instead, since only there can a later duplicate key land on a
 * value already filled. The last test edits a tree in place and then checks its text, its
 * formatted form and equality.
 */
#include "platform/json/any.h"

#include <gtest/gtest.h>

#include "platform/fmt/fmt.h"
#include "platform/json/codec.h"

namespace vorl::platform::json {
namespace {

// The document is local and gone on return; the result outlives it because an Any owns its data. A
// refused conversion is recorded as a failure and yields null.
Any parse(std::string_view text, Numbers numbers) {
  Result<Document> doc = ParseWholeView(text);
  EXPECT_TRUE(doc) << text;
  Result<Any> any = ToAny(doc->Root(), numbers);
  EXPECT_TRUE(any) << text;
  return any ? *any : Any();
}

TEST(Any, KeepsEachKeyOnceSortedAndNumbersByMode) {
  // The second "b" replaces the first list whole, so 1e2, -0 and 0.10 never reach the output here
  // and are read on their own below.
  std::string text = R"({"b":[1e2,-0,0.10],"a":{"y":1,"x":2},"b":[1.0e0, 1e-7],"c":"s"})";
  EXPECT_EQ(ToJson(parse(text, Numbers::Literal)), R"({"a":{"x":2,"y":1},"b":[1.0e0,1e-7],"c":"s"})");
  EXPECT_EQ(ToJson(parse(text, Numbers::Float64)), R"({"a":{"x":2,"y":1},"b":[1,1e-7],"c":"s"})");
  EXPECT_EQ(ToJson(parse("[1e2,-0,0.10]", Numbers::Float64)), "[100,-0,0.1]");

  // 1e400 is beyond the largest 64-bit float, about 1.8e308. The error names no field, although
  // the number sits under "n".
  Result<Document> big = ParseWhole(R"({"n":[1e400]})");
  Result<Any> refused = ToAny(big->Root());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "json: cannot unmarshal number 1e400 into value of type float64");
  EXPECT_EQ(ToJson(parse(R"({"n":[1e400]})", Numbers::Literal)), R"({"n":[1e400]})");
}

// Above 2^53 floats lie 2 apart, so 12345678901234567 is a tie and rounds to ...568. Plain digits
// last up to 1e20; 1e21 and 1e-7 take an exponent.
TEST(Any, WritesEachNumberAsTheFloatItReadsAs) {
  struct Case {
    std::string literal, want;
  } cases[] = {
      {"0", "0"},
      {"-0", "-0"},
      {"7", "7"},
      {"-12", "-12"},
      {"123456789012345", "123456789012345"},
      {"-123456789012345", "-123456789012345"},
      {"1234567890123456", "1234567890123456"},
      {"12345678901234567", "12345678901234568"},
      {"100000000000000000000", "100000000000000000000"},
      {"1000000000000000000000", "1e+21"},
      {"1.50", "1.5"},
      {"2e3", "2000"},
      {"-0.0", "-0"},
      {"0.0000001", "1e-7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToJson(parse("[" + c.literal + "]", Numbers::Float64)), "[" + c.want + "]") << c.literal;
    EXPECT_EQ(ToJson(parse("[" + c.literal + "]", Numbers::Literal)), "[" + c.literal + "]") << c.literal;
  }
}

struct Holder {
  Any a;
  static constexpr auto JsonFields() { return Fields(Field("a", &Holder::a)); }
};

// The field table resets only nested records before a read, so the second value is read into an
// Any still holding the first.
TEST(Any, AMemberReadAgainHoldsOnlyTheLastValue) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {R"({"a":{"x":[1]},"a":"s"})", R"("s")"},
      {R"({"a":[1,{"b":2}],"a":null})", "null"},
      {R"({"a":true,"a":{"b":2}})", R"({"b":2})"},
      {R"({"a":"long enough to leave the string's own room","a":[false]})", "[false]"},
      {R"({"a":3,"a":-0})", "-0"},
  };
  for (const Case& c : cases) {
    Holder h;
    ASSERT_TRUE(Unmarshal(c.text, h)) << c.text;
    EXPECT_EQ(ToJson(h.a), c.want) << c.text;
    EXPECT_EQ(h.a, parse(c.want, Numbers::Float64)) << c.text;
  }
}

TEST(Any, ChangesInPlaceThroughNestedObjects) {
  Any tree = parse(R"({"provides":[{"name":"a","colour":1},{"colour":{"colour":2}}],"module":"m"})", Numbers::Literal);
  // This points into the tree's own member list, so it is used only before the Set of "a" below,
  // which inserts a member ahead of it; later it is looked up again.
  Any* provides = tree.Find("provides");
  ASSERT_NE(provides, nullptr);
  EXPECT_TRUE(provides->Items()[0].Erase("colour"));
  EXPECT_FALSE(provides->Items()[0].Erase("colour"));
  provides->Items()[1].Find("colour")->Set("shade", Any::Number("1e2"));
  tree.Set("a", Any::Bool(false));
  tree.Set("module", Any::String("n"));
  EXPECT_EQ(ToJson(tree), R"({"a":false,"module":"n","provides":[{"name":"a"},{"colour":{"colour":2,"shade":1e2}}]})");
  // The formatter prints the number 1e2 as 100, though the JSON above keeps its literal.
  EXPECT_EQ(fmt::Sprintf("%v", tree),
            "map[a:false module:n provides:[map[name:a] map[colour:map[colour:2 shade:100]]]]");
  EXPECT_EQ(fmt::Sprintf("%T", *tree.Find("provides")), "[]interface {}");
  EXPECT_EQ(parse("[1,{\"a\":null}]", Numbers::Literal), Any::Array({Any::Number("1"), [] {
                                                                       Any o = Any::Object();
                                                                       o.Set("a", Any());
                                                                       return o;
                                                                     }()}));
  // Literals are compared as text, so equal numbers spelled differently are unequal values.
  EXPECT_FALSE(parse("[1]", Numbers::Literal) == parse("[1.0]", Numbers::Literal));
}

}  // namespace
}  // namespace vorl::platform::json
