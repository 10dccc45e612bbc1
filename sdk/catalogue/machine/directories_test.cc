/*
 * Checks with small JSON manifests where a module's directories land and in what words a bad
 * placement is refused. webWith wraps a resource list in a manifest for the module web; layerOf
 * takes a layer's name, its ordinary values and then its placement, which is where the places
 * setting counts. The path checks and the reference filling are called directly, without a
 * manifest. The tests share no state, and refusals are compared as whole strings, so rewording a
 * message means changing it here as well.
 */
#include "sdk/catalogue/machine/directories.h"

#include <gtest/gtest.h>

#include "sdk/catalogue/testing/layer_test_util.h"

namespace vorl::sdk::catalogue {
namespace {

// Pastes the text in as it stands, so the argument must be a complete JSON array.
Manifest webWith(std::string_view resources) {
  return manifestOf(std::string(R"({"module":"web","resources":)") + std::string(resources) + "}");
}

TEST(DirsFor, LaysOutEachDirectory) {
  // The order of the entries matters. "sub" and "late" refer to directories listed before them and
  // resolve in a chain, while "early" refers to "late", which comes after it, and keeps its
  // reference just as the undeclared "nowhere" does. An unknown place or a path that is not a
  // string falls back to the default location.
  const Manifest m = webWith(R"([
    {"type":"directory","id":"cache"},
    {"type":"directory","id":"own","place":"."},
    {"type":"directory","id":"kept","place":"vorl"},
    {"type":"directory","id":"odd","place":"elsewhere","path":7},
    {"type":"directory","id":"stated","path":"/srv/x//"},
    {"type":"directory","id":"early","path":"${dir:late}/a"},
    {"type":"directory","id":"sub","path":"${dir:cache}/sub/"},
    {"type":"directory","id":"late","path":"${dir:sub}/b"},
    {"type":"directory","id":"lost","path":"${dir:nowhere}/c"},
    {"type":"file","id":"f","path":"/etc/f"}])");
  const DirMap want{{"cache", "/var/lib/web/cache"},
                    {"own", "/var/lib/web"},
                    {"kept", "/var/lib/vorl/web"},
                    {"odd", "/var/lib/web/odd"},
                    {"stated", "/srv/x"},
                    {"early", "${dir:late}/a"},
                    {"sub", "/var/lib/web/cache/sub"},
                    {"late", "/var/lib/web/cache/sub/b"},
                    {"lost", "${dir:nowhere}/c"}};
  EXPECT_EQ(dirsFor(m, {}), want);
}

TEST(DirsFor, DataRootIsTrimmedAndDefaults) {
  const Manifest m = webWith(R"([{"type":"directory","id":"cache"}])");
  EXPECT_EQ(dataRoot({.DataRoot = "  /srv/data/ "}), "/srv/data");
  // Trimming the slash from "/" leaves nothing, so it counts as unset and the default root
  // applies.
  EXPECT_EQ(dataRoot({.DataRoot = "/"}), "/var/lib");
  EXPECT_EQ(dirsFor(m, {.DataRoot = " /srv/data/"}).at("cache"), "/srv/data/web/cache");
}

TEST(DirsFor, PlacesMoveDirectoriesAndOneBadEntryMovesNone) {
  const Manifest m = webWith(R"([{"type":"directory","id":"a"},{"type":"directory","id":"b"}])");
  Rendering good{.Settings = {{"web", {layerOf("the vorl", "{}", R"({"places":{"a":"/srv/a"}})")}}}};
  EXPECT_EQ(dirsFor(m, good), (DirMap{{"a", "/srv/a"}, {"b", "/var/lib/web/b"}}));
  // "b" lies in /etc and is refused, and that drops the whole setting: "a" stays at its default
  // too, although its own entry is good. dirsFor has no way to return the fault; Places reports
  // it.
  Rendering bad{.Settings = {{"web", {layerOf("the vorl", "{}", R"({"places":{"a":"/srv/a","b":"/etc/b"}})")}}}};
  EXPECT_EQ(dirsFor(m, bad), (DirMap{{"a", "/var/lib/web/a"}, {"b", "/var/lib/web/b"}}));
}

TEST(Places, LaterLayersOverrideEntryByEntry) {
  const Manifest m = webWith(R"([{"type":"directory","id":"data"},{"type":"directory","id":"logs"}])");
  // An entry may be a bare path or a block, and the two forms merge field by field. The second
  // layer's bare path for "data" replaces the path and leaves the owner 1000:1000, and its block
  // for "logs" adds an owner to the path /srv/l. Paths are trimmed and cleaned, so " /srv/b/./c/..
  // " becomes "/srv/b".
  auto placed = Places(m, {layerOf("node", "{}", R"({"places":{"data":{"path":"/srv/a","owner":"1000:1000"},
                                                                 "logs":"/srv/l"}})"),
                           layerOf("site", "{}", R"({"places":{"data":" /srv/b/./c/.. ",
                                                                 "logs":{"owner":" 1000:100 "}}})")});
  ASSERT_TRUE(placed) << placed.error().Text();
  EXPECT_EQ(placed->at("data"), (Placement{"/srv/b", "1000:1000"}));
  EXPECT_EQ(placed->at("logs"), (Placement{"/srv/l", "1000:100"}));
  // Here places sits among the ordinary values instead of the placement, so it is not read at all,
  // and /etc raises no fault.
  auto none = Places(m, {layerOf("node", R"({"places":{"data":"/etc"}})")});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(Places, RefusesTheFirstFault) {
  const Manifest m = webWith(R"([{"type":"directory","id":"data"},{"type":"directory","id":"b"}])");
  // Each row breaks one rule. The declared names are listed sorted, "b" before "data", against
  // their order in the manifest, and "/var/lib/" is reported in its cleaned form.
  const struct {
    std::string_view places;
    std::string_view error;
  } cases[] = {
      {R"([])", "web: places is a { directory: path | { path, owner } } map, and \"node\" set it to something else"},
      {R"({"nope":"/srv/x"})",
       "web places the directory \"nope\", which it does not declare — the setting reaches "
       "nothing. It declares \"b\" or \"data\""},
      {R"({"data":{"path":"/srv/x","owner":1000}})",
       "web places \"data\" with owner 1000; an owner is uid:gid, numeric"},
      {R"({"data":{"path":"/srv/x","owner":"me"}})", "web places \"data\" with owner me; an owner is uid:gid, numeric"},
      {R"({"data":12})", "web places \"data\" with 12; a placement is a path, or { path, owner }"},
      {R"({"data":null})", "web places \"data\" with <nil>; a placement is a path, or { path, owner }"},
      {R"({"data":"  "})", "web places \"data\" without a path"},
      {R"({"data":{"path":5}})", "web places \"data\" without a path"},
      {R"({"data":"srv/x"})", "web places \"data\" at \"srv/x\", which is not an absolute path"},
      {R"({"data":"/var/lib/"})",
       "web places \"data\" at /var/lib: /var/lib holds /var/lib/vorl, the machine's own or the vorl's state, and the "
       "node-engine creates and owns a placed directory as root, with the owner the setting names — no placement is "
       "ever there (dalme/hq issue 339)"},
  };
  for (const auto& c : cases) {
    auto placed = Places(m, {layerOf("node", "{}", std::string(R"({"places":)") + std::string(c.places) + "}")});
    // Ends the test at the first placement that is accepted, because the next line reads an error
    // that exists only on failure.
    ASSERT_FALSE(placed) << c.places;
    EXPECT_EQ(placed.error().Text(), c.error) << c.places;
  }
}

TEST(SystemPath, JudgesTreesBeforeRoots) {
  // "/var/lib" and "/" are refused for what lies beneath them, "/etc/x" for what lies above it.
  // "/etcetera" passes because the comparison goes by whole path components, not by leading
  // characters.
  const struct {
    std::string_view path, why;
  } cases[] = {
      {"/var/lib", "/var/lib holds /var/lib/vorl, the machine's own or the vorl's state"},
      {"/", "/ holds /etc, the machine's own or the vorl's state"},
      {"/etc/x", "/etc/x is in /etc, the machine's own or the vorl's state"},
      {"/srv", "/srv is the parent of every module's or every person's directories"},
      {"/home/a/.ssh/k", "/home/a/.ssh/k is an account's .ssh, which holds its keys and who may log in as it"},
      {"/srv/web", ""},
      {"/etcetera", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(systemPath(c.path), c.why) << c.path;
}

TEST(EnginePath, RefusesTheMachinesOwn) {
  // Unlike systemPath, enginePath gets uncleaned input here: "/usr/local/../local/" must be judged
  // as "/usr/local". The module name decides just for /var/lib/vorl-host, which vorl-host itself
  // may use and web may not.
  const struct {
    std::string_view path, module, why;
  } cases[] = {
      {"/usr/local/share/x", "web", ""},
      {"/usr/local", "web",
       "/usr/local is one of the machine's own directories, and owning it is owning everything in it"},
      {"/usr/local/../local/", "web",
       "/usr/local is one of the machine's own directories, and owning it is owning everything in it"},
      {"/", "web", "/ is one of the machine's own directories, and owning it is owning everything in it"},
      {"/opt/tool", "web", "nothing is placed in /opt"},
      {"/var/lib/vorl-host/x", "web", "/var/lib/vorl-host is the node-engine's own, placed in by its own module alone"},
      {"/var/lib/vorl-host/x", "vorl-host", ""},
      {"relative/path", "web", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(enginePath(c.path, c.module), c.why) << c.path;
}

TEST(DirFill, FillsKnownAndNamesTheLastUnknown) {
  const Filled one = dirFill("${dir:a}/${dir:b}", {{"a", "/x"}}, "m");
  EXPECT_EQ(one.Text, "/x/${dir:b}");
  ASSERT_TRUE(one.Err);
  EXPECT_EQ(one.Err->Text(), "m says ${dir:b}, and m declares no directory \"b\". It declares \"a\"");
  // A directory with an empty path is still known, so its reference is replaced by nothing, while
  // both unknown references stay in the text. The error names "d", the last unknown one, not "c".
  const Filled two = dirFill("${dir:c}${dir:a}${dir:d}", {{"a", ""}, {"a-b", "/y"}, {"ab", "/z"}}, "m");
  EXPECT_EQ(two.Text, "${dir:c}${dir:d}");
  // Sorted by the quoted form: "\"a\"" < "\"a-b\"" < "\"ab\"".
  EXPECT_EQ(two.Err->Text(),
            "m says ${dir:d}, and m declares no directory \"d\". It declares \"a\", \"a-b\" or \"ab\"");
  const Filled none = accessFill("${access:k}", {}, "m");
  EXPECT_EQ(none.Err->Text(), "m says ${access:k}, and m declares no access \"k\". It declares nothing");
  EXPECT_FALSE(dirFill("/plain", {}, "m").Err);
}

// The reference has to be well formed as well as begin with "${dir:", so the capital in "Data" is
// enough to refuse it.
TEST(PlacedOrAbsolute, NeedsASlashOrAReference) {
  EXPECT_TRUE(placedOrAbsolute("/x"));
  EXPECT_TRUE(placedOrAbsolute("${dir:data}/x"));
  EXPECT_FALSE(placedOrAbsolute("${dir:Data}/x"));
  EXPECT_FALSE(placedOrAbsolute("data/x"));
  EXPECT_FALSE(placedOrAbsolute(""));
}

// Keys from both halves are kept; where both set "b", the placement's 3 wins over the ordinary 2.
TEST(LayerWhole, PlacementReplacesAValueOfTheSameKey) {
  const Layer layer = layerOf("node", R"({"a":1,"b":2})", R"({"b":3,"places":{}})");
  EXPECT_EQ(layer.Whole(), valuesOf(R"({"a":1,"b":3,"places":{}})"));
}

}  // namespace
}  // namespace vorl::sdk::catalogue
