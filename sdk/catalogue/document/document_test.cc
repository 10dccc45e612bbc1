#include "sdk/catalogue/document/document.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/codec.h"

namespace vorl::sdk::catalogue {
namespace {

Manifest read(std::string_view doc) {
  Manifest m;
  Status st = readManifest(doc, m);
  EXPECT_TRUE(st) << doc << ": " << (st ? "" : st.error().Text());
  return m;
}

std::string written(const Manifest& m) {
  Result<std::string> text = WriteManifest(m);
  EXPECT_TRUE(text) << (text ? "" : text.error().Text());
  return text ? *text : "";
}

// A value written through the JSON codec, as any record holding it is.
template <class T>
std::string encoded(const T& v) {
  json::Writer w;
  json::Encode(w, v);
  EXPECT_FALSE(w.Err());
  return w.Take();
}

// A document the reader refuses, with the whole error text.
struct Refused {
  std::string doc;
  std::string err;
};

TEST(ManifestReader, RefusesWithItsOwnWordsOrThoseOfTheReaderItCalls) {
  const std::vector<Refused> cases = {
      // Not an object, or not JSON.
      {R"([1])", "json: cannot unmarshal array into value of type map[string]json.RawMessage"},
      {R"({"module":)", "unexpected end of JSON input"},
      {R"({"module":"a"} x)", "invalid character 'x' after top-level value"},
      // A wrong type before any unknown key is the decode's own error.
      {R"({"module":5,"zz":1})", R"(json: cannot unmarshal number into field "module" of type string)"},
      // secrets
      {R"({"secrets":[1]})",
       "secrets: an object of requirement to path, or to {local name: path}: json: cannot unmarshal array into "
       "value of type map[string]json.RawMessage"},
      {R"({"secrets":{"db":{"user":"/u","password":7}}})",
       "secrets.db: an object of local name to path: json: cannot unmarshal number into value of type string"},
      {R"({"secrets":{"db": [ 1, 2 ]}})", "secrets.db: a path, or an object of local name to path, not [ 1, 2 ]"},
      {R"({"secrets":{"db":1.50}})", "secrets.db: a path, or an object of local name to path, not 1.50"},
      {R"({"secrets":{"db":null}})", "secrets.db: a path, or an object of local name to path, not null"},
      // contributes
      {R"({"contributes":"x"})",
       "contributes: an object of requirement to values, or to {local name: values}: json: cannot unmarshal "
       "string into value of type map[string]json.RawMessage"},
      {R"({"contributes":{"db":3}})",
       "contributes.db: an object of values, or of local name to values: json: cannot unmarshal number into value "
       "of type map[string]json.RawMessage"},
      {R"({"contributes":{"db":{"one":{"n":1e400}}}})",
       "contributes.db: an object of local name to values: json: cannot unmarshal number 1e400 into value of type "
       "float64"},
      {R"({"contributes":{"db":{"n":1e400}}})",
       "contributes.db: an object of values: json: cannot unmarshal number 1e400 into value of type float64"},
      // consumes: the first object entry, its keys sorted and quoted; null is an object without keys.
      {R"({"consumes":["a.b",{"name":"c.d","from":"start","name":"e"},{"x":1}]})",
       R"(consumes entry 1 carries the key "from", "name": an entry is an event's name alone, and no word asks )"
       R"(where a consumer starts, because the controller makes every module's consumer from now )"
       R"((dalme/hq ADR 0443 §4))"},
      {R"({"consumes":[1,null]})",
       R"(consumes entry 1 carries the key : an entry is an event's name alone, and no word asks where a )"
       R"(consumer starts, because the controller makes every module's consumer from now (dalme/hq ADR 0443 §4))"},
      // The requirement readers' errors pass unchanged, an unknown key inside an entry included.
      {R"({"requires":[{"name":"x","colour":1}]})",
       R"(requires[0]: a name, or {name, optional} (dalme/hq ADR 0330): json: unknown field "colour")"},
      {R"({"optional-requires":"x"})",
       "optional-requires: a list of the names in `requires` that are optional: json: cannot unmarshal string into "
       "value of type []string"},
      // Shares named twice for the bucket.
      {R"({"requires-shares":{"s3-bucket":[{"to":"web","methods":["get"]}]},)"
       R"("contributes":{"s3-bucket":{"shares":[],"region":"eu"}}})",
       "contributes.s3-bucket names `shares` and so does its requirement; keep one, the requirement's "
       "(dalme/hq ADR 0468 §8)"},
      {R"({"requires":[{"name":"s3-bucket","shares":[{"to":"web","methods":["put"]}]}],)"
       R"("contributes":{"s3-bucket":{"shares":1}}})",
       "contributes.s3-bucket names `shares` and so does its requirement; keep one, the requirement's "
       "(dalme/hq ADR 0468 §8)"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.doc);
    Manifest m;
    Status st = readManifest(c.doc, m);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.err);
  }
}

TEST(ManifestReader, ConsumesGivesNoErrorForWhatTheDecodeReports) {
  for (const char* doc : {R"({"consumes":"a.b"})", R"({"consumes":[1,"a.b"]})", R"({"consumes":null})"}) {
    SCOPED_TRACE(doc);
    Result<json::Document> parsed = json::ParseWholeView(doc);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(consumesEntryProblem(parsed->Root().Find("consumes")));
  }
  EXPECT_TRUE(consumesEntryProblem(nullptr));
}

TEST(ManifestReader, MembersReadersSeeTheirValueAsTheDocumentWroteIt) {
  // A verb's raw value is shown as the document spaced and escaped it.
  Manifest m;
  Status st = readManifest(R"({"seats":[{"name":"s","serves":[ { "description" : "<b>" } ]}]})", m);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find(R"(a served verb has no name: { "description" : "<b>" })"), std::string::npos)
      << st.error().Text();
}

TEST(ManifestReader, ShareOnAPerLocalNameContributionIsNotLookedAt) {
  Manifest m = read(R"({"requires-shares":{"s3-bucket":[{"to":"web","methods":["get"]}]},)"
                    R"("contributes":{"s3-bucket":{"media":{"shares":[]}}}})");
  EXPECT_EQ(m.ContributesMany.at("s3-bucket").at("media").count("shares"), 1u);
}

// An unknown key never fails the read: it is left out and noted.
struct Noted {
  std::string doc;
  std::string note;
  // What was still read.
  std::string module, version;
  size_t provides = 0;
};

TEST(ManifestReader, UnknownKeysAreLeftOutAndNoted) {
  const std::vector<Noted> cases = {
      {R"({"module":"shop","colour":"red"})", R"(json: unknown field "colour" (read without colour))", "shop", "", 0},
      // Top-level members are visited in key order: "aaa" is met before "module".
      {R"({"module":"shop","zz":1,"aaa":2})", R"(json: unknown field "aaa" (read without aaa, zz))", "shop", "", 0},
      // Inside a member's own reader the key stays findable and is pruned at its place.
      {R"({"module":"shop","provides":["a",{"name":"b","colour":1}]})",
       R"(a provided name is either a string or {name, scope, credential, reach, identity, keeps-consumer-data, )"
       R"(answered-by}: json: unknown field "colour" (read without provides[1].colour))",
       "shop", "", 2},
      // The keyless members' names are no keys of the document.
      {R"({"module":"shop","OptionalRequires":{"a":true}})",
       R"(json: unknown field "OptionalRequires" (read without OptionalRequires))", "shop", "", 0},
      // A wrong type after the unknown key stops the pruning: only the name and the version are kept.
      {R"({"module":"shop","version":"1.2","provides":["a"],"aaa":1,"emits":5})",
       R"(json: unknown field "aaa" (read no further: json: cannot unmarshal number into field "emits" of type )"
       R"([]string))",
       "shop", "1.2", 0},
      {R"({"module":7,"version":"1.2","aaa":1,"emits":5})",
       R"(json: unknown field "aaa" (read no further: json: cannot unmarshal number into field "emits" of type )"
       R"([]string))",
       "", "1.2", 0},
  };
  for (const Noted& c : cases) {
    SCOPED_TRACE(c.doc);
    Manifest m = read(c.doc);
    EXPECT_EQ(m.UnknownField(), c.note);
    EXPECT_EQ(m.Module, c.module);
    EXPECT_EQ(m.Version, c.version);
    EXPECT_EQ(m.Provides.size(), c.provides);
  }
  EXPECT_EQ(read(R"({"module":"shop"})").UnknownField(), "");
}

TEST(ManifestReader, OwnLookupsAreExactWhileTheMembersFoldCase) {
  // "Module" fills the name; of two keys that fold alike the one that sorts
  // last is read, wherever it stands.
  EXPECT_EQ(read(R"({"Module":"shop"})").Module, "shop");
  EXPECT_EQ(read(R"({"module":"a","Module":"b"})").Module, "a");
  EXPECT_EQ(read(R"({"Module":"b","module":"a"})").Module, "a");
  // Of duplicate keys the last is read.
  EXPECT_EQ(read(R"({"module":"a","module":"b"})").Module, "b");

  // "Settings" fills the settings but marks no form; "settings" does unless null.
  Manifest upper = read(R"({"Settings":{"port":{"kind":"preference","why":"w"}}})");
  EXPECT_EQ(upper.Settings.count("port"), 1u);
  EXPECT_EQ(upper.forms, ConfigForms{});
  EXPECT_EQ(read(R"({"settings":{}})").forms.Settings, Texts{"settings"});
  EXPECT_EQ(read(R"({"settings":null})").forms, ConfigForms{});

  // "config" null marks nothing and still stands for "settings".
  Manifest nullConfig = read(R"({"config":null})");
  EXPECT_EQ(nullConfig.forms, ConfigForms{});
  EXPECT_TRUE(nullConfig.Settings.empty());

  // Both keys: "settings" is read and both marks stand.
  Manifest both = read(R"({"config":{"old":{"type":"number"}},"settings":{"new":{"kind":"preference"}}})");
  EXPECT_EQ(both.Settings.count("new"), 1u);
  EXPECT_EQ(both.Settings.count("old"), 0u);
  EXPECT_EQ(both.forms.Config, Texts{"config"});
  EXPECT_EQ(both.forms.Settings, Texts{"settings"});

  // A null top level reads as an empty object.
  EXPECT_EQ(read("null"), Manifest{});
}

TEST(ManifestReader, ManyTopLevelMembersReadAsFewDo) {
  // More members than the reader lists in place: the last duplicate, the
  // exact key over a folded one and "config" for "settings" still hold.
  std::string doc = R"({"config":{"port":{"type":"number"}})";
  for (int i = 0; i < 60; ++i) doc += R"(,"version":"1.)" + std::to_string(i) + '"';
  doc += R"(,"module":"a","Module":"b"})";
  Manifest m = read(doc);
  EXPECT_EQ(m.Version, "1.59");
  EXPECT_EQ(m.Module, "a");
  EXPECT_EQ(m.Settings.count("port"), 1u);
  EXPECT_EQ(m.forms.Config, Texts{"config"});
}

TEST(ManifestReader, ADocumentOfKnownKeysReadsAsOneWithAFoldedKeyDoes) {
  // A document whose keys are all known has its members placed by key; one
  // with any other key has them listed and sorted. A folded "Uses":null
  // (first in key order, changing nothing) sends each document down the
  // second way: record, note and error must come out the same.
  const std::vector<std::string> docs = {
      R"({"version":"1","module":"a","module":"b","emits":["x"],"consumes":["y"]})",
      R"({"config":{"port":{"type":"number"}},"module":"a"})",
      R"({"settings":{"new":{"kind":"preference"}},"config":{"old":{"type":"number"}}})",
      R"({"settings":null,"config":{"old":{"type":"number"}}})",
      R"({"requires":["db",{"name":"s3-bucket","optional":true}],"optional-requires":{"db":true},)"
      R"("requires-shares":{"s3-bucket":[{"bucket":"b"}]}})",
      R"({"secrets":{"db":"/run/db","s3":{"key":"/k"}},"contributes":{"db":{"n":1},"m":{"a":{"b":1}}}})",
      R"({"module":"a","emits":5,"tools":["t"]})",
      R"({"module":"a","secrets":7})",
      R"({"provides":["a",{"name":"b","colour":1}],"module":"a"})",
      R"({})",
  };
  for (const std::string& doc : docs) {
    SCOPED_TRACE(doc);
    const std::string other = doc == "{}" ? R"({"Uses":null})" : R"({"Uses":null,)" + doc.substr(1);
    Manifest placed, listed;
    Status a = readManifest(doc, placed);
    Status b = readManifest(other, listed);
    ASSERT_EQ(a.has_value(), b.has_value());
    if (!a) {
      EXPECT_EQ(a.error().Text(), b.error().Text());
      continue;
    }
    EXPECT_EQ(placed, listed);
    EXPECT_EQ(placed.UnknownField(), listed.UnknownField());
  }
}

TEST(ManifestReader, ConfigReadsAsSettingsAndIsWrittenBackInItsForm) {
  const std::string settings = R"({"module":"shop","settings":{"port":{"type":"number","default":8080}},)"
                               R"("resources":[{"id":"f","takes-settings":true,"content":"port=${setting:port}"}]})";
  const std::string config = R"({"module":"shop","config":{"port":{"type":"number","default":8080}},)"
                             R"("resources":[{"id":"f","takes-config":true,"content":"port=${config:port}"}]})";
  Manifest fromSettings = read(settings);
  Manifest fromConfig = read(config);
  EXPECT_EQ(fromConfig.forms.Config, (Texts{"${config:…}", "takes-config", "config"}));
  EXPECT_TRUE(fromConfig.forms.Settings.empty());
  fromConfig.forms = fromSettings.forms;
  EXPECT_EQ(fromConfig, fromSettings);

  // Written back: the config form, its keys then in bytewise order.
  EXPECT_EQ(written(read(config)), R"({"config":{"port":{"type":"number","default":8080}},"module":"shop",)"
                                   R"("resources":[{"content":"port=${config:port}","id":"f","takes-config":true}]})");
  EXPECT_EQ(written(fromSettings),
            R"({"module":"shop","settings":{"port":{"type":"number","default":8080}},)"
            R"("resources":[{"content":"port=${setting:port}","id":"f","takes-settings":true}]})");
}

TEST(ManifestReader, SecretsAndContributesTakeTheirShapePerRequirement) {
  Manifest m =
      read(R"({"module":"shop","secrets":{"db":"/run/db","s3":{"key":"/run/k","id":"/run/i"},"db":"/run/db2"},)"
           R"("contributes":{"empty":{},"many":{"media":{"size":1},"logs":{"size":2}},)"
           R"("mixed":{"media":{"size":1},"n":3},"plain":{"region":"eu"},"none":null}})");
  EXPECT_EQ(m.Secrets, (std::map<std::string, std::string>{{"db", "/run/db2"}}));
  EXPECT_EQ(m.SecretsMany,
            (std::map<std::string, std::map<std::string, std::string>>{{"s3", {{"id", "/run/i"}, {"key", "/run/k"}}}}));
  EXPECT_EQ(m.ContributesMany.size(), 1u);
  EXPECT_EQ(m.ContributesMany.at("many").size(), 2u);
  EXPECT_EQ(m.ContributesMany.at("many").at("logs").at("size"), json::Any::Float(2));
  std::vector<std::string> plain;
  for (const auto& [requirement, values] : m.Contributes) plain.push_back(requirement);
  EXPECT_EQ(plain, (Texts{"empty", "mixed", "none", "plain"}));
  EXPECT_TRUE(m.Contributes.at("empty").empty());
  EXPECT_EQ(m.Contributes.at("mixed").size(), 2u);
}

// Golden round trips: what is read is written in the normal form, and that
// reads again to the same record.
struct Golden {
  std::string name;
  std::string doc;
  std::string normal;
};

TEST(ManifestWriter, WritesOneNormalFormThatReadsBackTheSame) {
  const std::vector<Golden> cases = {
      {"keys in declared order when nothing keyless is set",
       R"({"secrets":{"db":"/run/db"},"provides":["api"],"module":"shop","version":"1.0",)"
       R"("settings":{"port":{"kind":"preference","default":8080,"why":"people know it"}},)"
       R"("contributes":{"web":{"path":"/shop"}}})",
       R"({"module":"shop","version":"1.0","provides":["api"],)"
       R"("settings":{"port":{"kind":"preference","default":8080,"why":"people know it"}},)"
       R"("contributes":{"web":{"path":"/shop"}},"secrets":{"db":"/run/db"}})"},
      {"the config form",
       R"({"module":"shop","config":{"port":{"type":"number","description":"the port","default":8080,)"
       R"("required":false}},"resources":[{"id":"env","content":"PORT=${config:port}"}]})",
       R"({"config":{"port":{"type":"number","description":"the port","default":8080}},"module":"shop",)"
       R"("resources":[{"content":"PORT=${config:port}","id":"env"}]})"},
      {"per-local-name secrets and contributes beside plain ones",
       R"({"module":"shop","requires":["db","s3-bucket","web"],)"
       R"("secrets":{"db":"/run/db","s3-bucket":{"key":"/run/k","id":"/run/i"}},)"
       R"("contributes":{"web":{"path":"/shop"},"s3-bucket":{"media":{"public":true},"logs":{"public":false}}}})",
       R"({"contributes":{"s3-bucket":{"logs":{"public":false},"media":{"public":true}},"web":{"path":"/shop"}},)"
       R"("module":"shop","requires":["db","s3-bucket","web"],)"
       R"("secrets":{"db":"/run/db","s3-bucket":{"id":"/run/i","key":"/run/k"}}})"},
      {"requires objects come out as marks beside a plain list",
       R"({"module":"shop","requires":["db",{"name":"cache","optional":true},)"
       R"({"name":"s3-bucket","shares":[{"to":"seat:web","methods":["get"]}]}],"optional-requires":["db"],)"
       R"("emits":["sold"]})",
       R"({"emits":["sold"],"module":"shop","optional-requires":["cache","db"],)"
       R"("requires":["db","cache","s3-bucket"],"requires-shares":{"s3-bucket":[{"to":"seat:web","methods":["get"]}]}})"},
      {"empty objects of the per-local-name shapes stay objects",
       R"({"module":"shop","secrets":{"s3":{}},"contributes":{"web":{"a":{},"b":{"c":{}}}}})",
       R"({"contributes":{"web":{"a":{},"b":{"c":{}}}},"module":"shop","secrets":{"s3":{}}})"},
      {"requires-shares replaces the shares a requires object gave",
       R"({"module":"shop","requires":[{"name":"s3-bucket","shares":[{"to":"web","methods":["get"]}]}],)"
       R"("requires-shares":{"s3-bucket":[{"to":"api","methods":["put","get"]}]}})",
       R"({"module":"shop","requires":["s3-bucket"],"requires-shares":{"s3-bucket":[{"to":"api","methods":["put","get"]}]}})"},
  };
  for (const Golden& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest first = read(c.doc);
    std::string text = written(first);
    EXPECT_EQ(text, c.normal);
    Manifest again = read(text);
    EXPECT_EQ(again, first);
    EXPECT_EQ(written(again), text);
  }
}

TEST(ManifestWriter, KeylessMembersAreFoldedBackOut) {
  Manifest m;
  m.Module = "shop";
  m.Requires = {"db", "cache"};
  m.OptionalRequires = {{"db", true}, {"cache", false}};
  // Only the marked requirement is written, and the keys are then sorted.
  EXPECT_EQ(written(m), R"({"module":"shop","optional-requires":["db"],"requires":["db","cache"]})");
  m.OptionalRequires = {{"cache", false}};
  EXPECT_EQ(written(m), R"({"module":"shop","requires":["db","cache"]})");

  // A requirement in both forms is written in the per-local-name one.
  Manifest both;
  both.Module = "shop";
  both.Secrets = {{"a", "/a"}, {"db", "/db"}};
  both.SecretsMany = {{"db", {{"user", "/u"}}}};
  EXPECT_EQ(written(both), R"({"module":"shop","secrets":{"a":"/a","db":{"user":"/u"}}})");

  // The hidden members never are.
  Manifest hidden;
  hidden.Module = "shop";
  hidden.unknown = "json: unknown field \"x\"";
  hidden.bestEffort = true;
  EXPECT_EQ(written(hidden), R"({"module":"shop"})");
}

TEST(ManifestDocument, TheJsonCodecGoesThroughTheReaderAndTheWriter) {
  const std::string doc = R"({"module":"shop","config":{"a":{"type":"string"}},"colour":1})";
  Manifest m;
  ASSERT_TRUE(json::Unmarshal(doc, m));
  EXPECT_EQ(m.forms.Config, Texts{"config"});
  EXPECT_EQ(m.UnknownField(), R"(json: unknown field "colour" (read without colour))");
  EXPECT_EQ(encoded(m), R"({"config":{"a":{"type":"string"}},"module":"shop"})");

  // Nested in another record as well.
  std::vector<Manifest> shelf;
  ASSERT_TRUE(json::Unmarshal("[" + doc + R"(,{"module":"b","secrets":{"x":{"y":"/y"}}}])", shelf));
  ASSERT_EQ(shelf.size(), 2u);
  EXPECT_EQ(shelf[0], m);
  EXPECT_EQ(shelf[1].SecretsMany.at("x").at("y"), "/y");
  EXPECT_EQ(encoded(shelf),
            R"([{"config":{"a":{"type":"string"}},"module":"shop"},{"module":"b","secrets":{"x":{"y":"/y"}}}])");

  Result<Manifest> refused = ReadManifest(R"({"secrets":{"x":1}})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "secrets.x: a path, or an object of local name to path, not 1");
}

}  // namespace
}  // namespace vorl::sdk::catalogue
