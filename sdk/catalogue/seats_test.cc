/*
 * Pins how a served verb is read from JSON, written back and refused, and what the seat lookups
 * and the vocabulary's patterns and tables answer. Most tests run a table of literal cases through
 * one loop, tracing the failing input where the loop is written out here. The seat and vocabulary
 * tests read what vocabulary() holds through a const reference, so they change nothing and can run
 * in any order.
 */
#include "sdk/catalogue/seats.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sdk/catalogue/internal.h"
#include "sdk/catalogue/test_util.h"
#include "sdk/catalogue/vocabulary.h"

namespace vorl::sdk::catalogue {
namespace {

TEST(Verb, ReadsANameOrAnObjectAndIsWrittenAsAnObject) {
  struct Case {
    std::string doc;
    std::string written;
  };
  const std::vector<Case> cases = {
      {R"("get")", R"({"name":"get"})"},
      {R"(  "get")", R"({"name":"get"})"},
      // An empty name reads; the declared-seat check refuses it.
      {R"("")", R"({"name":""})"},
      {R"({"name":"query","replaces":["psql -l"]})", R"({"name":"query","replaces":["psql -l"]})"},
      {R"({"replaces":[],"input":{"type":"object"},"name":"q","description":"d"})",
       R"({"name":"q","description":"d","input":{"type":"object"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    Verb verb;
    // Filled beforehand so the read has something to clear: a stale description would also show up
    // in the written text of "get".
    verb.Optional = true;
    verb.Description = "left over";
    ASSERT_TRUE(json::Unmarshal(c.doc, verb));
    EXPECT_FALSE(verb.Optional);
    // Comparing whole texts fixes the member order and what is left out: the last case has its
    // name moved to the front and its empty "replaces" dropped.
    EXPECT_EQ(*toJson(verb), c.written);
  }
}

TEST(Verb, RefusesWithItsTwoSentences) {
  // Opens the refusals for a wrong shape. A document that reads but yields no name gets the other
  // sentence, which quotes it; null falls there too, and so does {"name":""}, although a bare ""
  // reads.
  const std::string form = "a served verb is a name or {name, description, input, output}: ";
  const std::vector<Refusal> cases = {
      {R"({"name":"get","optional":true})", form + R"(json: unknown field "optional")", "optional"},
      {"5", form + "json: cannot unmarshal number into value of type object", std::nullopt},
      {"[1]", form + "json: cannot unmarshal array into value of type object", std::nullopt},
      {"true", form + "json: cannot unmarshal bool into value of type object", std::nullopt},
      {R"({"name":3})", form + R"(json: cannot unmarshal number into field "name" of type string)", std::nullopt},
      {R"({"description":"d"})", R"(a served verb has no name: {"description":"d"})", std::nullopt},
      {R"({"name":""})", R"(a served verb has no name: {"name":""})", std::nullopt},
      {"null", "a served verb has no name: null", std::nullopt},
  };
  for (const Refusal& r : cases) expectRefused<Verb>(r);
}

TEST(BuiltinSeats, LookupsOfNamesTheTableLacksFindNothing) {
  for (std::string_view name : {"", "vorl-build-machine", "Vorl-vault", "shop-intake"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SeatNamed(name), nullptr);
    // An unknown name comes back unchanged, not empty.
    EXPECT_EQ(canonicalSeat(name), name);
  }
  EXPECT_EQ(SeatDelivering(""), nullptr);
  EXPECT_EQ(Seats().size(), vocabulary().seats.size());
}

TEST(Vocabulary, PatternsJudgeWholeTextsOrFindTheirGroups) {
  const Vocabulary& v = vocabulary();
  struct Case {
    const Regex* pattern;
    std::string text;
    bool whole;
  };
  const std::vector<Case> cases = {
      {&v.name, "vorl-controller", true},
      {&v.name, "shop.web", true},
      {&v.name, "shop-.x", true},
      {&v.name, "", false},
      {&v.name, "-shop", false},
      {&v.name, "shop..web", false},
      {&v.name, "shop.", false},
      {&v.name, "Shop", false},
      {&v.memberRest, "main-2", true},
      {&v.memberRest, "a.b", false},
      {&v.stateName, "have", true},
      {&v.stateName, "Have", false},
      {&v.shareTarget, "seat:node-backup", true},
      {&v.shareTarget, "billing-2", true},
      {&v.shareTarget, "Billing", false},
      {&v.shareTarget, "seat:", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern->Pattern() + " on " + c.text);
    // The whole text must fit: "shop..web" fails although it contains "shop". A hyphen may end a
    // dotted part, as in "shop-.x", but not begin the name.
    EXPECT_EQ(c.pattern->FullMatch(c.text), c.whole);
  }

  // Groups are views into the searched text, which replaceAround relies on for its offsets, so the
  // text must outlive the match; a literal does.
  std::optional<platform::regex::Match> full = v.bound.Find("host=${bound:pg-main:host|default:localhost}");
  ASSERT_TRUE(full);
  EXPECT_EQ((*full)[1], "pg-main");
  EXPECT_EQ((*full)[2], "host");
  EXPECT_EQ((*full)[3], "localhost");
  std::optional<platform::regex::Match> bare = v.bound.Find("${bound:pg:port}");
  ASSERT_TRUE(bare);
  // Matched tells a reference without a default from one whose group holds text.
  EXPECT_FALSE(bare->Matched(3));
  EXPECT_FALSE(v.bound.Find("${bound:p:port}"));

  EXPECT_EQ(v.configRef.Find("x ${config:db.port_2} y").value()[1], "db.port_2");
  EXPECT_FALSE(v.configRef.Find("${config:Port}"));
  // The group is the white space before the colon. replaceAround puts it back, so renaming the key
  // keeps the manifest's spacing.
  EXPECT_EQ(v.takesSettingsKey.Find(R"({"takes-settings" :["a"]})").value()[1], " ");
  EXPECT_EQ(v.accessRef.Find("${access:media}/x").value()[1], "media");
}

TEST(Vocabulary, TablesHoldTheirWords) {
  const Vocabulary& v = vocabulary();
  EXPECT_EQ(v.vorlMadePrefixes, (Texts{"needs-", "secret-", "grant-", "bound-", "received-", "access-"}));
  EXPECT_EQ(v.renamed.at("needs"), "own-secrets");
  EXPECT_EQ(v.engineGeneric.at("sql-database"), "postgres-database, mssql-database, mariadb-database");
  // Exact sizes make adding or dropping an entry fail here until the count is changed with it.
  EXPECT_EQ(v.engineGeneric.size(), 4u);
  EXPECT_EQ(v.operatorsOwn.size(), 60u);
  EXPECT_EQ(v.operatorsCompounds.size(), 12u);
  EXPECT_EQ(v.aboutAnAmount.size(), 8u);
  EXPECT_EQ(v.vorlWords.size(), 7u);
  EXPECT_TRUE(v.accountFacts.contains("puid"));
  EXPECT_EQ(DefaultIdentityBound().Max, 20);
  EXPECT_TRUE(DefaultIdentityBound().Bounded());
  EXPECT_FALSE(IdentityBound{}.Bounded());
  // Built once: every call answers the same tables.
  EXPECT_EQ(&vocabulary(), &v);
}

}  // namespace
}  // namespace vorl::sdk::catalogue
