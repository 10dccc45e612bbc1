/*
 * Pins which items of a takes-settings value count as entries and that their order and repeats
 * survive, first on the entries and then on the keys drawn from a resource.
 */
#include "sdk/catalogue/document/taken_settings.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/json/codec.h"

namespace vorl::sdk::catalogue {
namespace {

// A parse failure is reported with the text but does not stop the test.
json::Any anyOf(std::string_view text) {
  json::Any v;
  Status st = json::Unmarshal(text, v);
  EXPECT_TRUE(st) << text;
  return v;
}

TEST(TakenEntries, KeysAloneAndRenamedKeysInListOrder) {
  struct Case {
    std::string raw;
    std::vector<takenEntry> entries;
  };
  const std::vector<Case> cases = {
      {R"(["a",{"key":"b","as":"B"},"a"])", {{"a", "a", false}, {"b", "B", true}, {"a", "a", false}}},
      // Anything else is skipped without a word.
      {R"([1,null,["x"],{"key":"b"},{"key":"b","as":"B","x":1},{"key":"b","as":2},{"KEY":"b","as":"B"},""])",
       {{"", "", false}}},
      {R"("a")", {}},
      {R"({"key":"b","as":"B"})", {}},
      {"null", {}},
  };
  // The trace prints the raw list, since the rows carry no name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(takenEntries(anyOf(c.raw)), c.entries);
  }
}

TEST(TakenKeyList, TheKeysOfTheResourcesTakesSettings) {
  // The 3 is skipped, and the renamed entry yields its key b, not its name c.
  EXPECT_EQ(takenKeyList({{"takes-settings", anyOf(R"(["a",{"key":"b","as":"c"},3])")}}), (Texts{"a", "b"}));
  EXPECT_EQ(takenKeyList({{"takes-settings", anyOf(R"("a")")}}), Texts{});
  EXPECT_EQ(takenKeyList({{"id", anyOf(R"("f")")}}), Texts{});
}

}  // namespace
}  // namespace vorl::sdk::catalogue
