/*
 * Feeds small JSON manifests to the config checks and compares the complete list of sentences, so
 * wording, order and number of findings are all fixed here. configOf and asking build the
 * manifests from text fragments, and most tests vary a single member or resource around a sound
 * declaration. The manifests are written with ${setting:…} and takes-settings, while the expected
 * sentences say ${config:…} and takes-config. A change to a message in the checks therefore needs
 * the same change here.
 */
#include "sdk/catalogue/checks/config_checks.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

// A sound config-form declaration of a string, to vary member by member.
const std::string kSound = R"("type":"string","description":"The level of detail logged.")";

// A config-form module "m" with those settings and resources.
Manifest configOf(std::string_view settings, std::string_view resources = "[]") {
  // The fragments are pasted in as they are, so settings must be the text of a JSON object and
  // resources the text of a JSON array.
  return configManifestOf(R"({"module":"m","settings":)" + std::string(settings) + R"(,"resources":)" +
                          std::string(resources) + "}");
}

// A file that asks for the key.
std::string asking(std::string_view key) {
  // Gives one plain file without "merge", so the key counts as placed but never as falling back.
  return R"([{"id":"f","type":"file","content":"${setting:)" + std::string(key) + R"(}"}])";
}

// Covers both sides of the split between the forms: a plain settings-form declaration draws
// nothing from either function, and a single typed member is enough for a sentence.
TEST(TypedSettingProblems, ASettingsFormDeclarationSaysNoType) {
  Manifest plain = manifestOf(R"({"module":"m","settings":{"a":{"kind":"preference","default":1,"why":"w"}}})");
  EXPECT_EQ(TypedSettingProblems(plain), Texts{});
  EXPECT_EQ(ConfigProblems(plain), Texts{});
  // Each member is tried alone. The case of "minimum" set to 0 shows that a zero bound counts as
  // given.
  for (const char* member : {R"("type":"number")", R"("required":true)", R"("minimum":0)", R"("runtime":true)"}) {
    SCOPED_TRACE(member);
    // The untyped "b" stands beside "a" to show that only the declaration with the typed member is
    // reported.
    Manifest typed = manifestOf(R"({"module":"m","settings":{"b":{"kind":"preference","default":1,"why":"w"},)"
                                R"("a":{"kind":"preference","default":1,"why":"w",)" +
                                std::string(member) + "}}}");
    EXPECT_EQ(TypedSettingProblems(typed),
              Texts{"m's setting \"a\" says its type, description or validation under settings: a value declared "
                    "with those is declared under config, with ${config:<key>} and takes-config, never under "
                    "settings (dalme/hq ADR 0348 §1, §4)"});
  }
}

// Runs one declaration per case through the whole of ConfigProblems. Most cases place "k" with a
// file that asks for it, because otherwise the sentence for a value placed nowhere would join the
// expected list.
TEST(ConfigProblems, EachValueKeepsToItsRules) {
  const std::string p = R"(m's config value "k": )";
  // An empty problems list means that the declaration is sound. The order within the list matters,
  // as for type "String", where the type is reported before the default.
  struct Case {
    std::string settings;
    std::string resources;
    Texts problems;
  };
  const std::vector<Case> cases = {
      {"{\"k\":{" + kSound + ",\"default\":\"info\"}}", asking("k"), {}},
      // Keys the vorl places, or no key at all, draw one sentence and no more.
      {R"({"ports":{"kind":"x"}})",
       "[]",
       {R"(m's config value "ports": "ports" is placement, which the vorl decides, never a config value (dalme/hq ADR 0348 §11))"}},
      {R"({"puid":{}})",
       "[]",
       {R"(m's config value "puid": "puid" is placement, which the vorl decides, never a config value (dalme/hq ADR 0348 §11))"}},
      {R"({"Level":{}})",
       "[]",
       {R"(m's config value "Level": not a usable key: lower-case letters, digits, dots, dashes and underscores)"}},
      {R"({"a}":{}})",
       "[]",
       {R"(m's config value "a}": not a usable key: lower-case letters, digits, dots, dashes and underscores)"}},
      {"{\"k\":{" + kSound + ",\"default\":\"info\",\"kind\":\"preference\"}}",
       asking("k"),
       {p + "kind and why are the settings form's; under config a value says its type and its description (dalme/hq "
            "ADR 0348 §1, §4)"}},
      {R"({"k":{"description":"d","default":1}})",
       asking("k"),
       {p + "no type: say \"type\": number, string or boolean, or object or list when trusted (dalme/hq ADR 0348 §4)"}},
      {R"({"k":{"type":"object","description":"d","default":{}}})",
       asking("k"),
       {p + "is object and not trusted: an object or a list decides more than one value can say, so it is trusted, "
            "\"trusted\": true, or split into numbers, strings and booleans (dalme/hq ADR 0348 §4)"}},
      {R"({"k":{"type":"list","trusted":true,"description":"d","default":[]}})", asking("k"), {}},
      {R"({"k":{"type":"String","description":"d","default":"x"}})",
       asking("k"),
       {p + "type \"String\" is none of number, string, boolean, object and list (dalme/hq ADR 0348 §4)",
        p + "its default x is not a String"}},
      {R"({"k":{"type":"string","description":" ","default":"x"}})",
       asking("k"),
       {p + "no description: say in a sentence what the value is, including its unit (dalme/hq ADR 0348 §4)"}},
      {"{\"k\":{" + kSound + ",\"default\":\"info\",\"required\":true}}",
       asking("k"),
       {p + "both a default and required: a required value is the operator's own and has no default; give one or "
            "the other (dalme/hq ADR 0348 §4)"}},
      {"{\"k\":{" + kSound + "}}",
       asking("k"),
       {p + "neither a default nor required: give a default, or say \"required\": true for a value that is the "
            "operator's own (dalme/hq ADR 0348 §4)"}},
      {R"({"k":{"type":"boolean","description":"d","default":false}})", asking("k"), {}},
      {R"({"k":{"type":"number","description":"d","default":0,"minimum":1}})",
       asking("k"),
       {p + "its default 0 is below its minimum 1"}},
      // Placed nowhere, unless the code reads it or the files are templates.
      {"{\"k\":{" + kSound + ",\"default\":\"info\"}}",
       "[]",
       {p + "placed nowhere: no file says ${config:k} or takes it under takes-config, and it is not marked "
            "\"runtime\": true for a value the module's code reads itself (dalme/hq ADR 0348 §5)"}},
      {"{\"k\":{" + kSound + ",\"default\":\"info\",\"runtime\":true}}", "[]", {}},
      {"{\"k\":{" + kSound + ",\"default\":\"info\"}}", R"([{"id":"t","type":"file","template":null}])", {}},
      // Any resource that takes a key places it.
      {"{\"k\":{" + kSound + ",\"default\":\"info\"}}", R"([{"id":"t","type":"file","takes-settings":["k"]}])", {}},
  };
  // The trace prints the settings and resources of the failing case, which the table would not
  // otherwise identify.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings + " " + c.resources);
    EXPECT_EQ(ConfigProblems(configOf(c.settings, c.resources)), c.problems);
  }
}

// Keeps the declaration fixed and changes only the files around it, to show that the exemption
// depends on who uses the key.
TEST(ConfigProblems, AnOperatorsValueIsRequiredUnlessItsFileFallsBack) {
  const std::string declared = R"({"admin-password":{"type":"string","description":"d","default":"x"}})";
  const std::string problem =
      "m's config value \"admin-password\": a key naming \"password\" is the operator's value: declare it "
      "\"required\": true, with no default, unless a mergeable file takes it and no placeholder asks for it, where "
      "the file falls back (dalme/hq ADR 0348 §4, ADR 0112, issue 735)";
  const std::string taking = R"({"id":"conf","type":"file","merge":"ini","takes-settings":["admin-password"]})";
  const std::string askingIt = R"({"id":"f","type":"file","content":"${setting:admin-password}"})";
  // With only a placeholder there is no file to fall back on, so the default is refused. A
  // mergeable file that takes the key lifts the refusal, and adding the placeholder beside that
  // file brings it back.
  EXPECT_EQ(ConfigProblems(configOf(declared, "[" + askingIt + "]")), Texts{problem});
  EXPECT_EQ(ConfigProblems(configOf(declared, "[" + taking + "]")), Texts{});
  EXPECT_EQ(ConfigProblems(configOf(declared, "[" + taking + "," + askingIt + "]")), Texts{problem});
  // Taken by a file that does not merge, it does not fall back.
  EXPECT_EQ(ConfigProblems(configOf(declared, R"([{"id":"x","type":"file","takes-settings":["admin-password"]}])")),
            Texts{problem});
  // Required without a default satisfies the rule, even though a placeholder asks for the key.
  EXPECT_EQ(ConfigProblems(configOf(R"({"admin-password":{"type":"string","description":"d","required":true}})",
                                    "[" + askingIt + "]")),
            Texts{});
}

// Uses the same renaming file twice and changes only the declaration, so the first result comes
// from "required" and not from the file.
TEST(ConfigProblems, ARequiredValueIsNeverLaidUnderAFilesOwnName) {
  const std::string file =
      R"([{"id":"conf","type":"file","merge":"ini","takes-settings":[{"key":"db-name","as":"DB"}]}])";
  EXPECT_EQ(ConfigProblems(configOf(R"({"db-name":{"type":"string","description":"d","required":true}})", file)),
            Texts{"m's config value \"db-name\": is laid into its file as \"DB\", and only when it is set, so the file "
                  "and its code fall back when it is not: it is never required; give it the file's default, the "
                  "empty value of its type (dalme/hq issue 751)"});
  // The empty string is a default like any other, since only null counts as none. The declaration
  // therefore also passes the rule that asks for either a default or required.
  EXPECT_EQ(ConfigProblems(configOf(R"({"db-name":{"type":"string","description":"d","default":""}})", file)), Texts{});
}

// Walks the fallback rules in the order the code applies them: a listed key that fits, no list at
// all, a list without the key, and a listed key of the wrong type and trust.
TEST(ConfigProblems, AFallbackNamesAKeyOfTheListOfItsOwnTypeAndTrust) {
  const std::string p = R"(m's config value "k": )";
  // The list is set on the finished manifest, because it is not part of the JSON text that
  // configOf builds.
  auto withList = [](std::string_view settings, std::shared_ptr<const PredefinedList> list) {
    Manifest m = configOf(settings, asking("k"));
    m.predefined = std::move(list);
    return m;
  };
  PredefinedKey siteDomain;
  siteDomain.Type = "string";
  PredefinedKey siteCA;
  siteCA.Type = "object";
  siteCA.Trusted = true;
  // Holds one untrusted string key and one trusted object key, so the same string value can be
  // tried against a match and against a double mismatch.
  auto list = std::make_shared<const PredefinedList>(PredefinedList{{"site-domain", siteDomain}, {"site-ca", siteCA}});
  const std::string domain = R"({"k":{"type":"string","description":"d","default":"x","predefined":"site-domain"}})";
  EXPECT_EQ(ConfigProblems(withList(domain, list)), Texts{});
  EXPECT_EQ(ConfigProblems(withList(domain, nullptr)),
            Texts{p + "falls back to the predefined key \"site-domain\", and the list of predefined keys "
                      "(predefined.json at the root of the catalogue's repository) is not present where it is "
                      "judged: a value falls back only to a key on that list; judge it in the catalogue, or leave "
                      "\"predefined\" out (dalme/hq ADR 0348 §7)"});
  // A known list that is empty is not an absent one.
  EXPECT_EQ(ConfigProblems(withList(domain, std::make_shared<const PredefinedList>())),
            Texts{p + "falls back to \"site-domain\", which is not on the list of predefined keys: name a key on it, "
                      "or leave \"predefined\" out (dalme/hq ADR 0348 §7)"});
  // An untrusted string that falls back to a trusted object breaks two rules at once, and the type
  // sentence comes first.
  EXPECT_EQ(
      ConfigProblems(
          withList(R"({"k":{"type":"string","description":"d","default":"x","predefined":"site-ca"}})", list)),
      (Texts{p + "falls back to the predefined key \"site-ca\", which is a object, and this value is a string: a value "
                 "falls back only to a key of its own type (dalme/hq ADR 0348 §4)",
             p + "falls back to the trusted predefined key \"site-ca\" and is not trusted itself: a value that falls "
                 "back to a trusted key is trusted, \"trusted\": true (dalme/hq ADR 0348 §8)"}));
}

// Three uses of x and one of b in two files give two sentences. They come as b, then x, although x
// is asked for first, so the order follows the keys and not the files.
TEST(ConfigProblems, EveryAskedKeyIsDeclaredOnce) {
  Manifest m = configOf("{}", R"([{"id":"f","type":"file","content":"${setting:x} ${setting:x}"},)"
                              R"({"id":"g","type":"file","content":"${setting:x} ${setting:b}"}])");
  EXPECT_EQ(ConfigProblems(m),
            (Texts{"m says ${config:b} and declares no such value under config: declare \"b\" with its type, "
                   "description and a default or required (dalme/hq ADR 0348 §4, §5)",
                   "m says ${config:x} and declares no such value under config: declare \"x\" with its type, "
                   "description and a default or required (dalme/hq ADR 0348 §4, §5)"}));
}

// The declaration of "k" is sound in each case, so whatever is reported comes from the resources.
TEST(ConfigProblems, MergeableFilesNameTheKeysTheyTake) {
  const std::string declared = "{\"k\":{" + kSound + ",\"default\":\"info\"}}";
  struct Case {
    std::string resources;
    Texts problems;
  };
  // The first case has no file that names its keys, so both files are reported, the one with the
  // numeric id 2 as "2". In the last case the list holds six entries and only three draw a
  // sentence: "k" is declared, "ports" is one of the vorl's words, and the number 7 is ignored.
  const std::vector<Case> cases = {
      {R"([{"id":"a","type":"file","merge":"ini","content":"${setting:k}"},{"id":2,"type":"file","merge":"toml"}])",
       {"m's mergeable a names no takes-config: a module that declares config names the keys each mergeable file "
        "takes, an empty list for none (dalme/hq ADR 0348 §11)",
        "m's mergeable 2 names no takes-config: a module that declares config names the keys each mergeable file "
        "takes, an empty list for none (dalme/hq ADR 0348 §11)"}},
      // Once one names its keys, the silent one is another check's.
      {R"([{"id":"a","type":"file","merge":"ini","content":"${setting:k}"},)"
       R"({"id":"b","type":"file","merge":"toml","takes-settings":[]}])",
       {}},
      // A "merge" that is no text, or empty, makes no mergeable file.
      {R"([{"id":"a","type":"file","merge":true,"content":"${setting:k}"},{"id":"b","merge":""}])", {}},
      {R"([{"id":"a","type":"file","merge":"ini","takes-settings":["k","puid","ports","x",{"key":"y","as":"Y"},7]}])",
       {"m's a names \"puid\" in takes-config, and \"puid\" is an account fact the vorl places, never a config value "
        "(dalme/hq ADR 0348 §11)",
        "m's a names \"x\" in takes-config and declares no such value under config: a value a file takes is declared "
        "like every other, with its type, description and a default or required, or the config verb could never set "
        "it (dalme/hq ADR 0348 §4, §11)",
        "m's a names \"y\" in takes-config and declares no such value under config: a value a file takes is declared "
        "like every other, with its type, description and a default or required, or the config verb could never set "
        "it (dalme/hq ADR 0348 §4, §11)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resources);
    EXPECT_EQ(ConfigProblems(configOf(declared, c.resources)), c.problems);
  }
}

// Mixes entries that pass with entries that fail, so the expected list also proves what is left
// alone.
TEST(ConfigProblems, ReloadsAndRestartsNameAFile) {
  // "conf" is named before it is declared and still resolves, "other.conf" passes by its dot, and
  // 3 is skipped as no string. The text "conf" given as restart-on is no list and is ignored.
  // "grant-db-app" passes where the bare "grant-" does not, and "svc" shows that a service's id
  // counts as well.
  Manifest m = configOf("{}", R"([{"id":"svc","type":"service",)"
                              R"("reload-on":["other.conf","certificate","grant-db-app","grant-","missing",3,"conf"],)"
                              R"("restart-on":"conf"},)"
                              R"({"id":"conf","type":"file","restart-on":["needs-x","access-","bus-users","svc"]}])");
  EXPECT_EQ(
      ConfigProblems(m),
      (Texts{"m's svc names \"grant-\" in its reload-on, and m declares no such file: name a file of its own, or "
             "another module's as <module>.<id> (dalme/hq ADR 0348 §6)",
             "m's svc names \"missing\" in its reload-on, and m declares no such file: name a file of its own, or "
             "another module's as <module>.<id> (dalme/hq ADR 0348 §6)",
             "m's conf names \"access-\" in its restart-on, and m declares no such file: name a file of its own, "
             "or another module's as <module>.<id> (dalme/hq ADR 0348 §6)"}));
}

// Checks the three public tables against one set of four files, where a is both asked for and
// taken, c is renamed twice, and e and f are taken by a file that does not merge.
TEST(ConfigTables, PlacedFallsBackAndLaidUnder) {
  Manifest m = configOf(
      "{}", R"([{"id":"f","type":"file","content":"${setting:a}"},)"
            R"({"id":"g","type":"file","merge":"ini","takes-settings":["a","b",{"key":"c","as":"C"}]},)"
            R"({"id":"h","type":"file","merge":"ini","takes-settings":[{"key":"c","as":"CC"},{"key":"d","as":""}]},)"
            R"({"id":"i","type":"file","takes-settings":["e",{"key":"f","as":"F"}]}])");
  // All six keys are placed, whoever takes them. Only b, c and d fall back: a is asked for by a
  // placeholder, and the file taking e and f is not mergeable. For the same reason f's name "F" is
  // missing from the renamed keys, while d stays with its empty name.
  EXPECT_EQ(configPlaced(m), (WordSet{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(fileFallsBack(m), (WordSet{"b", "c", "d"}));
  EXPECT_EQ(renamedTaken(m), (std::map<std::string, std::string, std::less<>>{{"c", "CC"}, {"d", ""}}));
}

}  // namespace
}  // namespace vorl::sdk::catalogue
