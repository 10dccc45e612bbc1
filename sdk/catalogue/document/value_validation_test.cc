#include "sdk/catalogue/document/value_validation.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sdk/catalogue/model/fields.h"
#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

SettingDeclaration declared(std::string_view text) {
  SettingDeclaration d;
  Status st = json::Unmarshal(text, d);
  EXPECT_TRUE(st) << st.error().Text();
  return d;
}

TEST(ValidationProblems, JudgeEnumBoundsPatternAndDefaultAgainstTheType) {
  struct Case {
    std::string declaration;
    Texts problems;
  };
  const std::vector<Case> cases = {
      {R"({"type":"number","minimum":1,"maximum":65535,"default":8080})", {}},
      {R"({"type":"number","minimum":1,"maximum":65535,"default":0})", {"its default 0 is below its minimum 1"}},
      {R"({"type":"number","maximum":1e6,"default":1e7})", {"its default 1e+07 is above its maximum 1e+06"}},
      // Bounds are inclusive, and equal bounds are accepted.
      {R"({"type":"number","minimum":5,"maximum":5,"default":5})", {}},
      {R"({"type":"number","minimum":6,"maximum":0.00001})", {"its minimum 6 is above its maximum 1e-05"}},
      {R"({"type":"string","enum":["debug","info","warn"],"default":"trace"})",
       {"its default trace is not one of [debug info warn]"}},
      {R"({"type":"string","enum":["debug","info","warn"],"default":"info"})", {}},
      // Numbers compare as floats, and only with numbers.
      {R"({"type":"number","enum":[1,2.0],"default":2})", {}},
      {R"({"type":"string","enum":["2"],"default":"2.0"})", {"its default 2.0 is not one of [2]"}},
      {R"({"type":"string","pattern":"[a-z]+","default":"abc1"})",
       {R"(its default "abc1" does not match its pattern "[a-z]+")"}},
      // The whole default must match, also across an alternation.
      {R"({"type":"string","pattern":"a|b","default":"ab"})", {R"(its default "ab" does not match its pattern "a|b")"}},
      {R"({"type":"string","pattern":"a|b","default":"b"})", {}},
      {R"({"type":"boolean","enum":[true,false],"default":true})",
       {"an enum is for a number or a string, and this is a boolean"}},
      // A default of the wrong kind: nothing further is said of it.
      {R"({"type":"number","minimum":1,"enum":[8080],"default":"8080"})", {"its default 8080 is not a number"}},
      // The missing type is another check's finding.
      {R"({"default":"x"})", {}},
      {R"({"enum":["x"],"default":"x"})",
       {"an enum is for a number or a string, and this is a ", "its enum holds x, which is not a "}},
      {R"({"type":"string","minimum":1,"maximum":2,"default":"a"})",
       {"a minimum or maximum is for a number, and this is a string"}},
      {R"({"type":"string","pattern":"(abc","default":"abc"})",
       {"its pattern \"(abc\" is not a regular expression: error parsing regexp: missing closing ): `^(?:(abc)$`"}},
      {R"({"type":"number","pattern":"[0-9]+","default":1})", {"a pattern is for a string, and this is a number"}},
      {R"({"type":"string","enum":["a",null,1,["b"]]})",
       {"its enum holds <nil>, which is not a string", "its enum holds 1, which is not a string",
        "its enum holds [b], which is not a string"}},
      // An object default beside object members neither fails nor stops.
      {R"({"type":"object","enum":[{"a":1}],"default":{"a":1}})",
       {"an enum is for a number or a string, and this is a object"}},
      {R"({"type":"list","enum":[[1]],"default":[2]})",
       {"an enum is for a number or a string, and this is a list", "its default [2] is not one of [[1]]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declaration);
    EXPECT_EQ(validationProblems(declared(c.declaration)), c.problems);
  }
}

TEST(OfType, NullIsOfNoTypeAndUnknownTypesHaveNoValues) {
  struct Case {
    std::string value;
    std::string type;
    bool of;
  };
  const std::vector<Case> cases = {
      {"1", "number", true},  {"\"1\"", "number", false}, {"\"a\"", "string", true}, {"false", "boolean", true},
      {"{}", "object", true}, {"[]", "list", true},       {"[]", "array", false},    {"null", "string", false},
      {"null", "", false},    {"1", "", false},           {"1", "Number", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value + " " + c.type);
    json::Any v;
    ASSERT_TRUE(json::Unmarshal(c.value, v));
    EXPECT_EQ(ofType(v, c.type), c.of);
  }
}

}  // namespace
}  // namespace vorl::sdk::catalogue
