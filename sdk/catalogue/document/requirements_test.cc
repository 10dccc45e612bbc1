/*
 * Checks the requirement readers against raw JSON and the queries against manifests filled in by
 * hand. The reader tests fix both the parsed result and the full error text, including the index
 * that says where a fault lies. The share rules are tested directly on checkBucketShares and again
 * through both readers that call it. The query tests set up overlaps between the maps, since
 * precedence and repeats are what the queries must settle there.
 */
#include "sdk/catalogue/document/requirements.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vorl::sdk::catalogue {
namespace {

// The optional keeps two cases apart: nullopt stands for methods never given, an empty Texts for a
// list given without entries.
BucketShare share(std::string to, std::optional<Texts> methods) {
  return BucketShare{std::move(to), std::move(methods)};
}

// Compares all three parts of the result, so an entry that wrongly adds a mark or a share fails as
// well. An "optional": false leaves no trace in the map, and member names such as "NAME" are
// matched without regard to case even though the reading is strict about unknown ones.
TEST(Requires, ReadsNamesAndObjectEntries) {
  struct Case {
    std::string raw;
    Texts names;
    std::map<std::string, bool> optional;
    BucketShares shares;
  };
  const std::vector<Case> cases = {
      {R"(["a", {"name": "b", "optional": true}])", {"a", "b"}, {{"b", true}}, {}},
      // Texts are taken as written, null as the empty text; the checks judge them.
      {R"(["a", null, " x ", "a"])", {"a", "", " x ", "a"}, {}, {}},
      {R"([{"name": " b ", "optional": false}, {"NAME": "c", "Optional": true}])", {" b ", "c"}, {{"c", true}}, {}},
      {R"([{"name": "s3-bucket", "shares": [{"to": "seat:node-backup", "methods": ["get", "put"]}]}])",
       {"s3-bucket"},
       {},
       {{"s3-bucket", {share("seat:node-backup", Texts{"get", "put"})}}}},
      // A later entry of the same name replaces the shares of an earlier one.
      {R"([{"name": "s3-bucket", "shares": [{"to": "a", "methods": ["get"]}]},)"
       R"( {"name": "s3-bucket", "optional": true, "shares": [{"to": "b", "methods": ["put"]}]}])",
       {"s3-bucket", "s3-bucket"},
       {{"s3-bucket", true}},
       {{"s3-bucket", {share("b", Texts{"put"})}}}},
      {"[]", {}, {}, {}},
      {"null", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    Result<ReadRequirements> read = readRequires(c.raw);
    // Fatal on purpose: the lines below dereference the result, which holds no value after a
    // failure.
    ASSERT_TRUE(read) << read.error().Text();
    EXPECT_EQ(read->Names, c.names);
    EXPECT_EQ(read->Optional, c.optional);
    EXPECT_EQ(read->Shares, c.shares);
  }
}

// The index in the message counts from zero over all entries, plain names included: after "a", a
// bad object is requires[1]. Share faults carry two places, the entry's and the share's, as in
// requires[1] with shares[0]. A name of blanks and a missing name give the same message.
TEST(Requires, StopsAtTheFirstFaultWithItsPlace) {
  const std::string entry = "a name, or {name, optional} (dalme/hq ADR 0330): ";
  // The first two cases fail before any entry is looked at, so they carry the message for the
  // whole list and no index: one text is valid JSON but not a list, the other is cut off.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("a")",
       "requires: a list of names, or of {name, optional}: json: cannot unmarshal string into value of type "
       "[]json.RawMessage"},
      {"[\"a\"", "requires: a list of names, or of {name, optional}: unexpected end of JSON input"},
      {R"([{"name": "  "}])", "requires[0] names no requirement: {name, optional}"},
      {R"([{"optional": true}])", "requires[0] names no requirement: {name, optional}"},
      {R"(["a", {"name": "b", "note": 1}])", "requires[1]: " + entry + R"(json: unknown field "note")"},
      {R"([5])", "requires[0]: " + entry + "json: cannot unmarshal number into value of type object"},
      {R"([{"name": "b", "optional": "yes"}])",
       "requires[0]: " + entry + R"(json: cannot unmarshal string into field "optional" of type bool)"},
      // Unknown members are refused inside the shares too.
      {R"([{"name": "s3-bucket", "shares": [{"to": "a", "methods": ["get"], "why": "x"}]}])",
       "requires[0]: " + entry + R"(json: unknown field "why")"},
      {R"([{"name": "x", "shares": [{"to": "y", "methods": ["get"]}]}])",
       "requires[0]: requires x: `shares` is allowed on s3-bucket only (dalme/hq ADR 0468 §8)"},
      {R"(["a", {"name": "s3-bucket", "shares": [{"to": "Y", "methods": ["get"]}]}])",
       R"(requires[1]: requires s3-bucket: shares[0] (to "Y"): `to` is a module name or seat:<seat name> (dalme/hq ADR 0468 §8))"},
      // The first fault ends the reading.
      {R"([{"name": ""}, {"name": "b", "note": 1}])", "requires[0] names no requirement: {name, optional}"},
  };
  for (const auto& [raw, err] : cases) {
    SCOPED_TRACE(raw);
    Result<ReadRequirements> read = readRequires(raw);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().Text(), err);
  }
}

// Each failing case has a fault at one known step of the check, and the expected text shows which
// step answered. The empty target without methods has two faults and must report the target, which
// fixes the order of the steps.
TEST(BucketShares, OnlyTheBucketTakesSharesAndEachShareIsSound) {
  const std::string kAdr = " (dalme/hq ADR 0468 §8)";
  struct Case {
    std::string name;
    std::string requirement;
    std::vector<BucketShare> shares;
    std::string err;  // empty when the shares pass
  };
  // In the repeated-target case the methods differ, get and then put, and it still fails: shares
  // for one target are not merged. The index there is shares[1], the second entry, not the one it
  // repeats.
  const std::vector<Case> cases = {
      {"a seat and a module with digits and dashes",
       "s3-bucket",
       {share("seat:node-backup", Texts{"get"}), share("web-2", Texts{"put", "get"})},
       ""},
      {"no shares on any requirement", "postgres-database", {}, ""},
      {"shares on another requirement",
       "postgres-database",
       {share("web", Texts{"get"})},
       "requires postgres-database: `shares` is allowed on s3-bucket only" + kAdr},
      {"a capital letter",
       "s3-bucket",
       {share("Web", Texts{"get"})},
       R"(requires s3-bucket: shares[0] (to "Web"): `to` is a module name or seat:<seat name>)" + kAdr},
      {"a seat prefix alone",
       "s3-bucket",
       {share("seat:", Texts{"get"})},
       R"(requires s3-bucket: shares[0] (to "seat:"): `to` is a module name or seat:<seat name>)" + kAdr},
      {"the to is judged before the methods",
       "s3-bucket",
       {share("", std::nullopt)},
       R"(requires s3-bucket: shares[0] (to ""): `to` is a module name or seat:<seat name>)" + kAdr},
      {"the same to twice",
       "s3-bucket",
       {share("web", Texts{"get"}), share("web", Texts{"put"})},
       R"(requires s3-bucket: shares[1] (to "web"): a second entry for the same `to`)" + kAdr},
      {"no methods",
       "s3-bucket",
       {share("web", Texts{})},
       R"(requires s3-bucket: shares[0] (to "web"): `methods` is empty; name get, put or both)" + kAdr},
      {"methods never given",
       "s3-bucket",
       {share("web", std::nullopt)},
       R"(requires s3-bucket: shares[0] (to "web"): `methods` is empty; name get, put or both)" + kAdr},
      {"a method twice",
       "s3-bucket",
       {share("web", Texts{"get", "put", "get"})},
       R"(requires s3-bucket: shares[0] (to "web"): method "get" twice)" + kAdr},
      {"case counts",
       "s3-bucket",
       {share("web", Texts{"get", "GET"})},
       R"(requires s3-bucket: shares[0] (to "web"): method "GET" is not get or put)" + kAdr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status st = checkBucketShares(c.requirement, c.shares);
    // An empty err marks a case that must pass, so the error is read only on the branch where the
    // status has failed.
    if (c.err.empty()) {
      EXPECT_TRUE(st) << st.error().Text();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), c.err);
    }
  }
}

// Covers the two separate members. They share the result types with "requires" but read their JSON
// more loosely, while the share rules stay just as strict.
TEST(Requires, OptionalRequiresAndRequireSharesReadTheirMembers) {
  // A repeated name is no fault here: both "c" entries end in one key.
  Result<std::map<std::string, bool>> optional = readOptionalRequires(R"(["c", "d", "c"])");
  ASSERT_TRUE(optional);
  EXPECT_EQ(*optional, (std::map<std::string, bool>{{"c", true}, {"d", true}}));
  Result<std::map<std::string, bool>> notList = readOptionalRequires(R"("c")");
  ASSERT_FALSE(notList);
  EXPECT_EQ(notList.error().Text(),
            "optional-requires: a list of the names in `requires` that are optional: json: cannot unmarshal string "
            "into value of type []string");

  // Unknown members are ignored here, and names are matched without case.
  Result<BucketShares> shares =
      readRequireShares(R"({"s3-bucket": [{"TO": "seat:node-backup", "methods": ["get"], "why": "x"}]})");
  ASSERT_TRUE(shares) << shares.error().Text();
  EXPECT_EQ(*shares, (BucketShares{{"s3-bucket", {share("seat:node-backup", Texts{"get"})}}}));
  // The JSON itself is well formed, so this error comes from the share check. It carries no
  // "requires-shares" prefix, because the check's error is passed on unchanged.
  Result<BucketShares> unsound = readRequireShares(R"({"s3-bucket": [{"to": "web", "methods": ["get", "get"]}]})");
  ASSERT_FALSE(unsound);
  EXPECT_EQ(unsound.error().Text(),
            R"(requires s3-bucket: shares[0] (to "web"): method "get" twice (dalme/hq ADR 0468 §8))");
  // Only the start of the message is compared, which leaves the rest of the decoder's type
  // description free.
  Result<BucketShares> notObject = readRequireShares("[]");
  ASSERT_FALSE(notObject);
  EXPECT_TRUE(notObject.error().Text().starts_with(
      "requires-shares: an object of requirement to a list of {to, methods}: json: cannot unmarshal array"))
      << notObject.error().Text();
}

// The names overlap on purpose: a is required and contributed to, c is in both contribution maps,
// b is required twice and optional, and e is marked optional without being wanted.
TEST(Requires, WhatAManifestWants) {
  Manifest m;
  m.Requires = {"b", "a", "b"};
  m.Contributes = {{"c", {}}, {"a", {}}};
  m.ContributesMany = {{"d", {}}, {"c", {}}};
  m.OptionalRequires = {{"b", true}, {"e", true}, {"a", false}};
  // Five names: a once despite its contribution, b twice as required, c once from two maps, and d
  // from the many form. The optional e is missing, as a mark alone wants nothing.
  EXPECT_EQ(Wants(m), (Texts{"a", "b", "b", "c", "d"}));
  EXPECT_EQ(optionalRequiresList(m), (Texts{"b", "e"}));
  EXPECT_TRUE(IsOptional(m, "b"));
  // The entry exists with the value false, which must read the same as the missing z below.
  EXPECT_FALSE(IsOptional(m, "a"));
  EXPECT_FALSE(IsOptional(m, "z"));
  EXPECT_TRUE(wantsHard(m, "a"));
  EXPECT_FALSE(wantsHard(m, "b"));  // optional
  EXPECT_TRUE(wantsHard(m, "d"));   // contributed to only
  EXPECT_FALSE(wantsHard(m, "e"));  // optional and not wanted
  EXPECT_FALSE(wantsHard(m, "z"));
  EXPECT_EQ(Wants(Manifest{}), Texts{});
}

// Guards the speed of Wants as well as its result, with enough names that a search through the
// whole list for each contribution would show in the running time.
TEST(Requires, WantsOfAManifestWithManyNames) {
  // Every other requirement is also contributed to, and every contribution
  // made several times is also a plain one: each name stands once in the
  // answer but for the requirements, which keep their repeat.
  constexpr int kNames = 20000;
  Manifest m;
  // For i = 0 this gives p0 twice in Requires and once in Contributes, c0 in both contribution
  // maps, and d0 in the many form alone. For i = 1, p1 is required once and not contributed to.
  for (int i = 0; i < kNames; ++i) {
    std::string name = "p" + std::to_string(i);
    m.Requires.push_back(name);
    if (i % 2 == 0) m.Requires.push_back(name);
    m.Contributes.emplace("c" + std::to_string(i), Values{});
    if (i % 2 == 0) m.Contributes.emplace(name, Values{});
    m.ContributesMany.emplace("c" + std::to_string(i), std::map<std::string, Values>{});
    m.ContributesMany.emplace("d" + std::to_string(i), std::map<std::string, Values>{});
  }
  // Large enough that comparing each contribution with every name (as an
  // earlier version did) would take many seconds.
  Texts wants = Wants(m);
  // The p names give 20000 plus 10000 repeats, and the c and d names 20000 each: 70000 in all,
  // which is 3 * 20000 + 10000.
  ASSERT_EQ(wants.size(), static_cast<size_t>(kNames * 3 + kNames / 2));
  EXPECT_TRUE(std::is_sorted(wants.begin(), wants.end()));
  // Three mentions in the manifest, two in the answer: the contribution to p0 adds nothing to its
  // two requirements.
  EXPECT_EQ(std::count(wants.begin(), wants.end(), "p0"), 2);
  EXPECT_EQ(std::count(wants.begin(), wants.end(), "c7"), 1);
}

// The requirement db stands in both maps, mail only in the single form and bucket only in the many
// form, so one manifest covers each way a requirement can have files.
TEST(Requires, SecretFilesOfBothForms) {
  Manifest m;
  m.Secrets = {{"db", "/run/db.pass"}, {"mail", "/run/mail.pass"}};
  m.SecretsMany = {{"db", {{"user", "/run/u"}}}, {"bucket", {{"secret", "/run/s"}, {"access", "/run/a"}}}};
  // The single file wins when both forms name the requirement.
  EXPECT_EQ(SecretFiles(m, "db"), (std::vector<SecretFile>{{"", "/run/db.pass"}}));
  // The local names were written with secret first; they come back sorted, as the map holds them.
  EXPECT_EQ(SecretFiles(m, "bucket"), (std::vector<SecretFile>{{"access", "/run/a"}, {"secret", "/run/s"}}));
  EXPECT_EQ(SecretFiles(m, "none"), std::vector<SecretFile>{});
  // db has an entry in each map but is listed once.
  EXPECT_EQ(SecretRequirements(m), (Texts{"bucket", "db", "mail"}));
  // The requirement's own name is sorted in among its local names rather than put first.
  EXPECT_EQ(secretNamesOf(m, "bucket"), (Texts{"access", "bucket", "secret"}));
  // With the single form there are no local names, so the requirement's name stands alone.
  EXPECT_EQ(secretNamesOf(m, "mail"), Texts{"mail"});
  EXPECT_EQ(SecretRequirements(Manifest{}), Texts{});
}

}  // namespace
}  // namespace vorl::sdk::catalogue
