/*
 * These tests pin how log and own-secret declarations are read from JSON, written back, refused
 * and looked up. The reading tests run tables of documents against expected values or exact error
 * texts, so a reworded message fails them. The lookup tests fill Entries directly and so depend on
 * no JSON reading.
 */
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "sdk/catalogue/document/internal.h"
#include "sdk/catalogue/model/fields.h"
#include "sdk/catalogue/model/members.h"
#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

TEST(LogDeclaration, ReadsBothFormsAndWritesTheShortOneWhenItCan) {
  struct Case {
    std::string doc;
    std::string name;
    int64_t maxMiB;
    // What Cap() gives: 1024 when MaxMiB is 0, otherwise MaxMiB itself, even a negative one.
    int64_t cap;
    std::string written;
  };
  const std::vector<Case> cases = {
      {R"("audit")", "audit", 0, 1024, R"("audit")"},
      {R"( "audit" )", "audit", 0, 1024, R"("audit")"},
      {R"({"name":"audit","max-mib":50})", "audit", 50, 50, R"({"name":"audit","max-mib":50})"},
      // Without max-mib the object reads as the default.
      {R"({"name":"audit"})", "audit", 0, 1024, R"("audit")"},
      {R"({"Name":"audit","MAX-MIB":7})", "audit", 7, 7, R"({"name":"audit","max-mib":7})"},
      // A negative cap is read as it is; the log checks refuse it.
      {R"({"name":"audit","max-mib":-3})", "audit", -3, -3, R"({"name":"audit","max-mib":-3})"},
      {R"({"name":"audit","max-mib":null})", "audit", 0, 1024, R"("audit")"},
      {"null", "", 0, 1024, R"("")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    LogDeclaration log;
    ASSERT_TRUE(json::Unmarshal(c.doc, log));
    EXPECT_EQ(log.Name, c.name);
    EXPECT_EQ(log.MaxMiB, c.maxMiB);
    EXPECT_EQ(log.Cap(), c.cap);
    // The written form may differ from the document read: an object with only a name comes back as
    // the bare name, and key case is normalised.
    EXPECT_EQ(*toJson(log), c.written);
  }
}

// The last column is the unknown key the error must still carry after it has been wrapped in the
// form message. It is empty where the refusal has another cause, such as a fraction or a bare
// number.
TEST(LogDeclaration, RefusesAnExplicitZeroAndKeepsAnUnknownKeyFindable) {
  const std::string form = "a log is either a name or {name, max-mib}: ";
  const std::vector<RefusedDoc> cases = {
      {R"({"name":"audit","max-mib":0})", R"(log "audit": max-mib is between 1 and 8192, not 0)", std::nullopt},
      {R"({"name":"audit","colour":"red"})", form + R"(json: unknown field "colour")", "colour"},
      {R"({"name":"audit","max-mib":1.5})",
       form + R"(json: cannot unmarshal number 1.5 into field "max-mib" of type int64)", std::nullopt},
      {"5", form + "json: cannot unmarshal number into value of type object", std::nullopt},
  };
  for (const RefusedDoc& r : cases) expectRefused<LogDeclaration>(r);
}

// The input covers a bare path, a family, a null, an object with only a path and one with every
// key, among them "TAKEN" to show that key case does not matter. "api" goes in as an object and
// comes out as a bare path, because nothing but its path is set.
TEST(OwnSecrets, ReadsPathsAndObjectsAndWritesThemBackSorted) {
  OwnSecrets secrets;
  ASSERT_TRUE(json::Unmarshal(
      R"({"tls":"/etc/tls.key","db-*":{"taken":"applied","path":"/run/db/*","prompt":"the {name} password"},)"
      R"("blank":null,"api":{"path":"/etc/api"},"all":{"TAKEN":"at-start","path":"/a","owner":"shop",)"
      R"("issued-by":"outside","prompt":"p"}})",
      secrets));
  EXPECT_EQ(secrets.Entries.size(), 5u);
  EXPECT_EQ(secrets.Entries.at("tls").Path, "/etc/tls.key");
  EXPECT_EQ(secrets.Entries.at("db-*").Taken, "applied");
  EXPECT_EQ(secrets.Entries.at("blank").Path, "");
  EXPECT_EQ(secrets.Entries.at("all").Taken, "at-start");
  // Names in order; a secret with only a path is the bare path, another is
  // an object with its keys sorted.
  EXPECT_EQ(*toJson(secrets),
            R"({"all":{"issued-by":"outside","owner":"shop","path":"/a","prompt":"p","taken":"at-start"},)"
            R"("api":"/etc/api","blank":"","db-*":{"path":"/run/db/*","prompt":"the {name} password",)"
            R"("taken":"applied"},"tls":"/etc/tls.key"})");

  // A new reading keeps nothing of the old.
  ASSERT_TRUE(json::Unmarshal(R"({"x":"/x"})", secrets));
  EXPECT_EQ(*toJson(secrets), R"({"x":"/x"})");
  ASSERT_TRUE(json::Unmarshal("null", secrets));
  EXPECT_TRUE(secrets.Entries.empty());
}

// The first three cases fail inside the entry "db", so their messages name it. The array is
// refused before any entry is read and therefore carries no "own-secrets.db" prefix.
TEST(OwnSecrets, RefusesAnEntryThatIsNeitherAPathNorTheObject) {
  const std::string form = R"(own-secrets.db: a path, or {"path", "taken", "issued-by", "prompt", "owner"}: )";
  const std::vector<RefusedDoc> cases = {
      {R"({"db":{"path":"/p","colour":"red"}})", form + R"(json: unknown field "colour")", "colour"},
      {R"({"db":5})", form + "json: cannot unmarshal number into value of type object", std::nullopt},
      {R"({"db":{"path":7}})", form + R"(json: cannot unmarshal number into field "path" of type string)",
       std::nullopt},
      {R"(["db"])", "json: cannot unmarshal array into value of type map[string]json.RawMessage", std::nullopt},
  };
  for (const RefusedDoc& r : cases) expectRefused<OwnSecrets>(r);
}

// A secret with only its path set, which is all that the lookup tests compare besides the family
// name.
OwnSecret at(std::string path) {
  OwnSecret s;
  s.Path = std::move(path);
  return s;
}

// "db-main-x" belongs to both "db-*" and "db-main-*", and the longer name decides. "db-a-b-1"
// shows that the rest may itself hold dashes, so a family reaches past the next dash.
TEST(OwnSecrets, LookupFindsPlainSecretsAndTheLongestFamily) {
  OwnSecrets secrets;
  secrets.Entries = {{"tls", at("/etc/tls.key")},     {"db-*", at("/run/db/*.pass")}, {"db-main-*", at("/run/main/*")},
                     {"db-main", at("/run/db-main")}, {"cert-*", at("/etc/cert")},    {"star-*", at("/s/*/*")}};
  struct Case {
    std::string name;
    std::optional<FoundSecret> want;
  };
  const std::vector<Case> cases = {
      {"tls", FoundSecret{at("/etc/tls.key"), ""}},
      // A plain entry wins over a family the name also belongs to.
      {"db-main", FoundSecret{at("/run/db-main"), ""}},
      {"db-extra", FoundSecret{at("/run/db/extra.pass"), "db-*"}},
      {"db-main-x", FoundSecret{at("/run/main/x"), "db-main-*"}},
      {"db-a-b-1", FoundSecret{at("/run/db/a-b-1.pass"), "db-*"}},
      // A family path without "*" stays; only the first "*" is replaced.
      {"cert-web", FoundSecret{at("/etc/cert"), "cert-*"}},
      {"star-x", FoundSecret{at("/s/x/*"), "star-*"}},
      // The rest behind the prefix is lower case and not empty.
      {"db-Main", std::nullopt},
      {"db-", std::nullopt},
      {"db-.x", std::nullopt},
      // A family's own name is never a plain entry.
      {"db-*", std::nullopt},
      {"web", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the whole result, so both the filled-in path and the family name have to be right.
    EXPECT_EQ(secrets.Lookup(c.name), c.want);
  }
}

TEST(OwnSecrets, PlainFamiliesAndPaths) {
  OwnSecrets secrets;
  secrets.Entries = {{"z-*", at("/z/*")}, {"a-*", at("/a/*")}, {"m", at("/m")}, {"-*", at("/dash/*")}};
  // "-*" comes first because "-" sorts before the letters; the order is that of the map, not of
  // the list above.
  EXPECT_EQ(secrets.Families(), (Texts{"-*", "a-*", "z-*"}));
  EXPECT_EQ(secrets.Plain().Entries.size(), 1u);
  EXPECT_EQ(secrets.Plain().Entries.count("m"), 1u);
  // Paths keeps families in, with their "*" not yet replaced; only Lookup fills it in.
  EXPECT_EQ(secrets.Paths(),
            (std::map<std::string, std::string>{{"-*", "/dash/*"}, {"a-*", "/a/*"}, {"m", "/m"}, {"z-*", "/z/*"}}));
  EXPECT_TRUE(OwnSecrets{}.Families().empty());
  EXPECT_TRUE(IsFamily("-*"));
  // The dash before the "*" is part of what makes a family, so "db*" counts as a plain name.
  EXPECT_FALSE(IsFamily("db*"));
  EXPECT_EQ(FamilyPrefix("db-*"), "db-");
}

// Both conditions are needed: each refusal below changes one field and leaves the other as it was
// when the answer was yes.
TEST(OwnSecret, VorlMayMakeOnlyWhatIsTakenAtStartAndNotIssuedOutside) {
  OwnSecret s;
  s.Taken = "at-start";
  EXPECT_TRUE(s.VorlMayMake());
  s.IssuedBy = "outside";
  EXPECT_FALSE(s.VorlMayMake());
  s.IssuedBy = "";
  s.Taken = "applied";
  EXPECT_FALSE(s.VorlMayMake());
}

}  // namespace
}  // namespace vorl::sdk::catalogue
