/*
 * Checks the shared vocabulary against example rows, each pairing an input with the exact result
 * expected. The pattern tests come first: names, owners and data paths are judged as whole texts
 * with FullMatch, while placeholders are searched for inside longer texts with Find and compared
 * group by group. The table tests then pin the order of the placeholder namespaces, the sizes of
 * lists and maps, and a few chosen entries. Every test reads the same constant tables through
 * vocabulary() and changes nothing in them, so the tests depend on no order among themselves.
 */
#include "sdk/catalogue/tables/vocabulary.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vorl::sdk::catalogue {
namespace {

// One row of a whole-text check. The pattern is only pointed to, and stays owned by the
// vocabulary, so a row must not point at a temporary Regex.
struct Whole {
  const Regex* pattern;
  std::string text;
  bool matches;
};

void expectWhole(const std::vector<Whole>& cases) {
  for (const Whole& c : cases) {
    // Rows share the one expectation below, so the trace is what tells a reader which pattern and
    // text failed. EXPECT lets the remaining rows run after a failure.
    SCOPED_TRACE(c.pattern->Pattern() + " on \"" + c.text + "\"");
    EXPECT_EQ(c.pattern->FullMatch(c.text), c.matches);
  }
}

TEST(VocabularyPatterns, NamesAndTokensJudgeWholeTexts) {
  const Vocabulary& v = vocabulary();
  // One letter and thirty more make 31 characters, the longest account name accepted; the row that
  // appends "c" makes 32 and must fail.
  const std::string name31 = "a" + std::string(30, 'b');
  // Accepted texts mostly stand beside near misses that differ in one rule: "menu::items" has an
  // empty part, "2web" starts with a digit, and the digest of 64 capital letters has the right
  // length but the wrong case.
  expectWhole({
      {&v.accountName, name31, true},
      {&v.accountName, name31 + "c", false},
      {&v.accountName, "_svc-1", true},
      {&v.accountName, "1svc", false},
      {&v.collectionName, "menu:items", true},
      {&v.collectionName, "menu::items", false},
      {&v.collectionName, "menu:", false},
      {&v.endpointName, "web", true},
      {&v.endpointName, "2web", false},
      {&v.toolName, "get_status-2", true},
      {&v.eventName, "get_status", false},
      {&v.attributeValue, "v1.2_x", true},
      {&v.attributeValue, ".v1", false},
      {&v.variableName, "_PATH2", true},
      {&v.variableName, "2PATH", false},
      {&v.sha256Hex, std::string(64, 'a'), true},
      {&v.sha256Hex, std::string(63, 'a'), false},
      {&v.sha256Hex, std::string(64, 'A'), false},
      {&v.ownerShape, "1000:1000", true},
      {&v.ownerShape, "1000", false},
      {&v.unitInstance, "getty@${setting:tty}.service", true},
      {&v.unitInstance, "getty@${setting:tty}", false},
      {&v.groupSide, "${setting:group}", true},
      {&v.groupSide, "100", true},
      {&v.groupSide, "wheel", false},
  });
}

TEST(VocabularyPatterns, OwnerGivenByNumbersOrSettings) {
  const Vocabulary& v = vocabulary();
  // The second side is optional, but a colon demands it: "1000" passes and "1000:" fails. A third
  // side fails too, and so does a setting key with a capital letter, since ownerSide admits
  // lower-case letters only.
  expectWhole({
      {&v.ownerWithSetting, "1000:1000", true},
      {&v.ownerWithSetting, "1000", true},
      {&v.ownerWithSetting, "${setting:uid}", true},
      {&v.ownerWithSetting, "${setting:uid}:${setting:gid}", true},
      {&v.ownerWithSetting, "${setting:uid}:100", true},
      {&v.ownerWithSetting, "root", false},
      {&v.ownerWithSetting, "1000:", false},
      {&v.ownerWithSetting, "1000:1000:1000", false},
      {&v.ownerWithSetting, "${setting:Uid}", false},
  });
}

TEST(VocabularyPatterns, DataPathIsAReferenceAloneOrWithASubPath) {
  const Vocabulary& v = vocabulary();
  // What follows the closing brace must begin with "/", so "${dir:media}x" fails, while a bare "/"
  // with nothing after it passes.
  expectWhole({
      {&v.dataPathRef, "${dir:media}", true},
      {&v.dataPathRef, "${access:photos}/2024/raw", true},
      {&v.dataPathRef, "${dir:media}/", true},
      {&v.dataPathRef, "${dir:media}x", false},
      {&v.dataPathRef, "${dir:Media}", false},
      {&v.dataPathRef, "${dir:media}/a b", false},
      {&v.dataPathRef, "${dir:media}/$x", false},
      {&v.dataPathRef, "${secret:media}", false},
  });
  // Group 3 keeps its leading slash, so code that joins the sub-path to a directory must not add
  // another.
  std::optional<platform::regex::Match> m = v.dataPathRef.Find("${access:photos}/raw");
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)[1], "access");
  EXPECT_EQ((*m)[2], "photos");
  EXPECT_EQ((*m)[3], "/raw");
}

TEST(VocabularyPatterns, PlaceholdersFoundWithTheirGroups) {
  const Vocabulary& v = vocabulary();
  struct Found {
    const Regex* pattern;
    std::string text;
    // The groups from 1, or none when nothing may be found; a group that
    // took no part is written "-".
    std::vector<std::string> groups;
  };
  // ofSeat and ofSeatReach divide the seat placeholders between them: "${seat:node-bar:reach}"
  // must be missed by the first and found by the second. The contribution pattern instead keeps
  // "node-bar:block" together as one group, colon included.
  const std::vector<Found> cases = {
      {&v.dirRef, "cp ${dir:media-2}/x", {"media-2"}},
      {&v.placeholder, "pw=${secret:db-pass}", {"db-pass"}},
      {&v.placeholder, "pw=${secret:DB}", {}},
      {&v.ofPort, "${port:8080}", {"8080"}},
      {&v.ofPort, "${port:http}", {}},
      {&v.ofSeat, "${seat:node-bar:9000}", {"node-bar", "9000"}},
      {&v.ofSeat, "${seat:node-bar:reach}", {}},
      {&v.ofSeatReach, "${seat:node-bar:reach}", {"node-bar"}},
      {&v.ofMachine, "${machine:home_dir}", {"home_dir"}},
      {&v.ofEnvironment, "${environment:PATH x}", {"PATH x"}},
      {&v.ofContribution, "${contribution:node-bar:block}", {"node-bar:block"}},
      {&v.consumerFact, "${consumer:as}", {"as", "-"}},
      {&v.consumerFact, "${consumer:as:dns}", {"as", "dns"}},
      {&v.templatePlaceholder, "a ${seat-x:arg.1} b", {"seat-x", "arg.1"}},
      {&v.templatePlaceholder, "${setting:a b}", {}},
  };
  for (const Found& c : cases) {
    SCOPED_TRACE(c.pattern->Pattern() + " in \"" + c.text + "\"");
    std::optional<platform::regex::Match> m = c.pattern->Find(c.text);
    // An empty list means that no match may be found, so a pattern that matches without capturing
    // anything cannot be written as a row here.
    if (c.groups.empty()) {
      EXPECT_FALSE(m);
      continue;
    }
    // ASSERT ends the whole test, not just this row, because the lines below read the match.
    ASSERT_TRUE(m);
    // Index 0 holds the whole match, hence the one extra. A group that took no part is still
    // counted: "${consumer:as}" has two expected entries and so three groups.
    ASSERT_EQ(m->groups.size(), c.groups.size() + 1);
    for (size_t i = 0; i < c.groups.size(); ++i) {
      // Matched tells a group that took no part from one that matched empty text; only the former
      // becomes "-".
      EXPECT_EQ(m->Matched(i + 1) ? std::string((*m)[i + 1]) : "-", c.groups[i]);
    }
  }
  EXPECT_EQ(v.promptPlaceholder.Find("your {name} here").value()[0], "{name}");
  // An unknown namespace is still recognised by its shape, but the shell's default-value form
  // "${vendor:-x}" is not taken for a placeholder.
  EXPECT_TRUE(v.namespaceShaped.Find("${vendor_x:Abc.d}"));
  EXPECT_FALSE(v.namespaceShaped.Find("${vendor:-x}"));
}

TEST(VocabularyPatterns, KnownNamespacesInAnyCaseOnAnyLine) {
  const Vocabulary& v = vocabulary();
  struct Case {
    std::string text;
    // What is found, or empty for nothing.
    std::string found;
  };
  // An unclosed placeholder runs to the end of its line: the access row takes "photos and more" as
  // well, while the port row stops before the newline. Shell expansions such as
  // "${setting:-default}" are left alone, and "settings" does not count as "setting".
  const std::vector<Case> cases = {
      {"a ${SETTING:Port} b", "${SETTING:Port}"},
      {"${dir:}", "${dir:}"},
      {"${access:photos and more", "${access:photos and more"},
      {"first line\nx=${port:\nnext", "${port:"},
      {"${consumers:all}", "${consumers:all}"},
      {"${Consumer:as}", "${Consumer:as}"},
      {"${setting:-default}", ""},
      {"${setting:=x}", ""},
      {"${bound:+x}", ""},
      {"${secret:?x}", ""},
      {"${vendor:x}", ""},
      {"${settings:x}", ""},
      {"$setting:x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<platform::regex::Match> m = v.ofKnownNamespace.Find(c.text);
    EXPECT_EQ(m ? std::string((*m)[0]) : "", c.found);
  }
}

TEST(VocabularyTables, FillersNameFifteenNamespacesInOrder) {
  const Vocabulary& v = vocabulary();
  Texts names;
  for (const filler& f : v.fillers) {
    names.push_back(f.namespaceName);
    // Compares two truth values, so it fails both when the secret namespace lacks its reason and
    // when another namespace has one.
    EXPECT_EQ(f.why.empty(), f.namespaceName != "secret") << f.namespaceName;
    EXPECT_FALSE(f.patterns.empty()) << f.namespaceName;
  }
  // The order matters to the checks below, which pick namespaces by position: 0 is setting, 1 dir,
  // 3 secret and 6 seat.
  EXPECT_EQ(names, (Texts{"setting", "dir", "access", "secret", "bound", "port", "seat", "machine", "environment",
                          "shell", "contribution", "backup", "collected", "consumers", "consumer"}));
  EXPECT_TRUE(v.fillers.back().fields.empty());
  EXPECT_EQ(v.fillers[0].fields.at("service"), Texts{"unit"});
  EXPECT_EQ(v.fillers[1].fields.at("*"), (Texts{"path", "content", "volumes", "env", "env-file"}));
  EXPECT_EQ(v.fillers[6].patterns.size(), 2u);
  EXPECT_EQ(v.fillers[6].patterns[1].Pattern(), v.ofSeatReach.Pattern());
  EXPECT_TRUE(v.fillers[3].why.ends_with("(dalme/hq ADR 0086)"));
}

TEST(VocabularyTables, ListsSetsAndMapsHoldTheirEntries) {
  const Vocabulary& v = vocabulary();
  // The size is copied into the row, which lets lists and maps of different types share one loop.
  // Adding or removing an entry in a listed table means changing its number here.
  struct Count {
    std::string name;
    size_t size;
    size_t want;
  };
  for (const Count& c : std::vector<Count>{
           {"KnownCapabilities", v.KnownCapabilities.size(), 17},
           {"systemTrees", v.systemTrees.size(), 22},
           {"systemRoots", v.systemRoots.size(), 14},
           {"protectedRoots", v.protectedRoots.size(), 37},
           {"forbiddenBelow", v.forbiddenBelow.size(), 10},
           {"engineTrees", v.engineTrees.size(), 2},
           {"reservedSuffixes", v.reservedSuffixes.size(), 12},
           {"VorlStreamNames", v.VorlStreamNames.size(), 9},
           {"ReservedStreamPrefixes", v.ReservedStreamPrefixes.size(), 5},
           {"powerMoments", v.powerMoments.size(), 6},
           {"reaches", v.reaches.size(), 5},
           {"RemovedControllerVerbs", v.RemovedControllerVerbs.size(), 8},
           {"RemovedDeliveryVerbs", v.RemovedDeliveryVerbs.size(), 5},
           {"RetiredSeats", v.RetiredSeats.size(), 2},
           {"classRank", v.classRank.size(), 5},
       }) {
    EXPECT_EQ(c.size, c.want) << c.name;
  }
  // No list repeats an entry.
  for (const Texts* list : {&v.KnownCapabilities, &v.systemTrees, &v.systemRoots, &v.protectedRoots, &v.forbiddenBelow,
                            &v.reservedSuffixes}) {
    // A set drops repeats, so the sizes agree only when all entries differ.
    EXPECT_EQ(WordSet(list->begin(), list->end()).size(), list->size());
  }
  // With the count of five above, these two fix the ends of the scale, 0 and 4.
  EXPECT_EQ(v.classRank.at("none"), 0);
  EXPECT_EQ(v.classRank.at("irreplaceable"), 4);
  // at() throws for a missing key, so a lost entry fails the test instead of being compared as an
  // empty value.
  EXPECT_EQ(v.facilitiesOf.at("container-runtime"), (Texts{"/var/run/docker.sock", "/run/docker.sock"}));
  EXPECT_EQ(v.appliedThrough.at("package"), "node-package-manager");
  EXPECT_TRUE(v.KindedBenches.contains("intake"));
  EXPECT_TRUE(v.enforceSeatDependencies);
  EXPECT_EQ(v.RetiredSeats.at("vorl-build-machine"),
            "node-build-go, node-build-node and node-build-image, held by the build modules (dalme/hq ADR 0190, ADR "
            "0525 §10)");
  EXPECT_EQ(v.RemovedDeliveryVerbs.at("retire-history"),
            "nothing to retire: the gate keeps no delivery after its merge");
  EXPECT_EQ(v.barShows.at("command").at("interval").kind, "seconds");
}

}  // namespace
}  // namespace vorl::sdk::catalogue
