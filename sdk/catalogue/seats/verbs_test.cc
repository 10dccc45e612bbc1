/*
 * Checks the schema builders by comparing the whole written JSON with an expected text, so that
 * member order, absent members and list contents are judged at once. The first two tests write
 * what the builders answer with toJson; the last makes calls that must end the process and matches
 * what they print.
 */
#include "sdk/catalogue/seats/verbs.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sdk/catalogue/document/internal.h"

namespace vorl::sdk::catalogue {
namespace {

TEST(VerbSchema, ObjectOfTextPropertiesWithRequiredOnlyWhenGiven) {
  struct Case {
    std::string name;
    Values input;
    std::string written;
  };
  // The schemas are built while this list is initialised, so a builder that stops the program does
  // so before the loop can name a case.
  const std::vector<Case> cases = {
      {"no properties", schema({}), R"({"properties":{},"type":"object"})"},
      {"none required", schema({{"jail", "one jail, if any"}}),
       R"({"properties":{"jail":{"description":"one jail, if any","type":"string"}},"type":"object"})"},
      // The required list keeps its order and its duplicates.
      {"required in order", schema({{"sql", "s"}, {"database", "d"}}, {"database", "sql", "database"}),
       R"({"properties":{"database":{"description":"d","type":"string"},"sql":{"description":"s","type":"string"}},)"
       R"("required":["database","sql","database"],"type":"object"})"},
      {"a switch", schema({{"all", "every one"}, {"name", "n"}}, {}, {"all"}),
       R"({"properties":{"all":{"description":"every one","enum":["true","false"],"type":"string"},)"
       R"("name":{"description":"n","type":"string"}},"type":"object"})"},
      // A list drops a switch's values and keeps the description; the
      // required list is left alone.
      {"listed", listed(schema({{"all", "every one"}, {"names", "the names"}}, {"names"}, {"all"}), {"all", "names"}),
       R"({"properties":{"all":{"description":"every one","items":{"type":"string"},"type":"array"},)"
       R"("names":{"description":"the names","items":{"type":"string"},"type":"array"}},)"
       R"("required":["names"],"type":"object"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(*toJson(c.input), c.written);
  }
}

TEST(VerbSchema, VaultIntakeAndHolders) {
  // The "call" given here must replace the default text, while "sealed" keeps its default.
  Values intake = vaultIntake({{"name", "the secret's name"}, {"call", "first step's own call"}});
  EXPECT_EQ(*toJson(intake),
            R"({"properties":{"call":{"description":"first step's own call","type":"string"},)"
            R"("name":{"description":"the secret's name","type":"string"},)"
            R"("sealed":{"description":"the second step: the value sealed to the call's key — never the value",)"
            R"("type":"string"}},"type":"object"})");
  // An empty first step still yields both second-step properties, and no "required" member.
  EXPECT_EQ(
      *toJson(vaultIntake({})),
      R"({"properties":{"call":{"description":"the second step: the call the first step answered","type":"string"},)"
      R"("sealed":{"description":"the second step: the value sealed to the call's key — never the value",)"
      R"("type":"string"}},"type":"object"})");

  // The input already has a property and a required list, to show that adding "holders" keeps
  // both.
  Values held = withHolders(schema({{"provision", "the provision"}}, {"provision"}));
  EXPECT_EQ(
      *toJson(held),
      R"({"properties":{"holders":{"description":"the provision's holders from that provider, each {node, )"
      R"(module}: its tool may answer a value for each, kept as that holder's own and handed to it alone",)"
      R"("items":{"properties":{"module":{"description":"the consuming module","type":"string"},)"
      R"("node":{"description":"the holder's machine","type":"string"}},"type":"object"},"type":"array"},)"
      R"("provision":{"description":"the provision","type":"string"}},"required":["provision"],"type":"object"})");
}

TEST(VerbSchemaDeathTest, ANameThatIsNotAPropertyStopsTheProgram) {
  // A death test runs the statement in a child process, so the test run itself goes on; the text
  // is matched against the child's stderr.
  EXPECT_DEATH((void)schema({{"a", "x"}}, {}, {"b"}), "a switch that is not a property: b");
  // "a" is a real property and is converted first; the stop comes at "c", so a good name ahead of
  // a bad one does not hide it.
  EXPECT_DEATH((void)listed(schema({{"a", "x"}}), {"a", "c"}), "a list that is not a property: c");
}

}  // namespace
}  // namespace vorl::sdk::catalogue
