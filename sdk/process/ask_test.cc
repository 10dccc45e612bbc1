/*
 * Checks which ask ids are accepted and how an entry's bytes become raw JSON, without a
 * connection.
 */
#include "sdk/process/ask.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/fmt/fmt.h"

namespace vorl::sdk::process {
namespace {

namespace fmt = vorl::platform::fmt;

TEST(AskID, OnlyOneKeyPartIsAnID) {
  // A slash, dash or equals sign is fine, since only the dot, the two wildcards and emptiness are
  // refused.
  for (const char* good : {"a", "ask-1_x", "ABC=", "a/b"}) EXPECT_TRUE(checkAskID(good).has_value()) << good;
  for (const char* bad : {"", "a.b", "*", "a*", ">", "x>"}) {
    auto st = checkAskID(bad);
    ASSERT_FALSE(st.has_value()) << bad;
    EXPECT_EQ(st.error().Text(), fmt::Sprintf("%q is not an ask id: an ask id holds no dot and no wildcard, "
                                              "naming one key and no other",
                                              std::string(bad)));
  }
}

TEST(AskValue, ValidJSONStaysAsWrittenAndAnythingElseBecomesAString) {
  struct Case {
    std::string data, want;
  };
  // " 42 " keeps its spaces because it is valid JSON as a whole, while an object with trailing
  // text is not and becomes one quoted string.
  for (const Case& c : std::vector<Case>{
           {R"({"b": 1,  "a":[true]})", R"({"b": 1,  "a":[true]})"},
           {" 42 ", " 42 "},
           {"null", "null"},
           {"", R"("")"},
           {"hello world", R"("hello world")"},
           {R"({"a":1} trailing)", R"("{\"a\":1} trailing")"},
           {"<tag> & \"q\"\n", R"("\u003ctag\u003e \u0026 \"q\"\n")"},
       }) {
    EXPECT_EQ(askValueOf(c.data).text, c.want) << c.data;
  }
}

}  // namespace
}  // namespace vorl::sdk::process
