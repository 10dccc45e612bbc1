/*
 * Pins down the exact sentences and their order for good and bad holders of one seat, and the
 * behaviour of the helpers beneath them. Manifests are built from JSON text with a chosen template
 * and file content, then passed through the whole check or to a single helper. The expected lists
 * depend on the seat's real shape, which has the fields bar and place with two values each, so a
 * change to that shape or its examples changes the results wanted here.
 */
#include "sdk/catalogue/seats/placement.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

using json::Any;

// A holder "h" of the bar: its claim's renders members (JSON, may be empty)
// and one file whose content is given.
Manifest holder(std::string_view renders, std::string_view content) {
  // Both arguments are pasted into the JSON unescaped, so quotes and backslashes in them must
  // already be valid JSON. Empty renders leaves the member out altogether, which is how a claim
  // without templates is made.
  std::string claim = R"({"name":"node-bar")";
  if (!renders.empty()) claim += R"(,"renders":)" + std::string(renders);
  claim += "}";
  // Two other claims come before the bar's, so the lookup has to pass over claims on other names
  // to reach the template. No case expects a sentence about them.
  return manifestOf(R"({"module":"h","claims":[{"name":"nope"},{"name":"node-hotkeys"},)" + claim +
                    R"(],"resources":[{"id":"f","type":"file","content":")" + std::string(content) + R"("}]})");
}

// Prints a field of the data and calls quote, so a clean result also shows that the function is
// available to holder templates.
const std::string kShows = R"({"block":"{{.shows}} {{quote .module}}"})";
// Without where values this one placeholder takes all four combinations.
const std::string kAll = "${contribution:node-bar:block}";

// The key must be spelled as comboKey writes it, with bar before place.
std::string never(std::string_view key) {
  return platform::fmt::Sprintf(
      "h never places node-bar:block for %s; every combination of bar, place is placed "
      "once, or a contribution to it is lost (dalme/hq ADR 0255)",
      key);
}
std::string twice(std::string_view key) {
  return platform::fmt::Sprintf(
      "h places node-bar:block for %s 2 times; once, or a contribution is written twice "
      "(dalme/hq ADR 0255)",
      key);
}

// want is compared in order: sentences about the template or its examples come before those about
// combinations.
struct Case {
  std::string name;
  std::string renders;
  std::string content;
  Texts want;
};

TEST(PlacementProblems, EveryCombinationIsPlacedOnceByATemplateThatRenders) {
  // Three causes share this sentence: no renders member, renders for another kind only, and a
  // template of white space.
  const std::string noTemplate =
      "h places node-bar:block, which is data, and its claim gives no template for it in `renders` (dalme/hq ADR "
      "0255)";
  // The example printed after this prefix has its keys sorted, and the piece is rendered for a
  // module called "example", hence "rendering example's piece" in the errors.
  const std::string nothingFor = "h's template for node-bar:block renders nothing for ";
  // In the case with bar=top and place=status, the first placeholder takes top/resources and
  // top/status, the second bottom/status and top/status. The counts are then 0, 1, 1 and 2 in
  // combination order, which gives one "never" and one "twice". With bar=middle the kind still
  // counts as placed, so the checks run, but the placeholder adds to no counter and all four
  // combinations are reported.
  const std::vector<Case> cases = {
      {"one unnarrowed placeholder", kShows, "top: " + kAll + " ${contribution:node-hotkeys:trigger}", {}},
      {"narrowed to cover each combination once",
       kShows,
       "${contribution:node-bar:block:bar=top}${contribution:node-bar:block:bar=bottom,place=status}"
       "${contribution:node-bar:block:place=resources,bar=bottom}",
       {}},
      {"no renders entry", "", kAll, {noTemplate}},
      {"a renders entry for another kind", R"({"trigger":"{{.shows}}"})", kAll, {noTemplate}},
      {"a blank template", R"({"block":" \n "})", kAll, {noTemplate}},
      {"never placed, so no template needed", "", "plain text", {}},
      {"narrowed by bar=top alone",
       kShows,
       "${contribution:node-bar:block:bar=top}",
       {never("bar=bottom,place=resources"), never("bar=bottom,place=status")}},
      {"two unnarrowed",
       kShows,
       kAll + kAll,
       {twice("bar=bottom,place=resources"), twice("bar=bottom,place=status"), twice("bar=top,place=resources"),
        twice("bar=top,place=status")}},
      {"bar=top and place=status",
       kShows,
       "${contribution:node-bar:block:bar=top}${contribution:node-bar:block:place=status}",
       {never("bar=bottom,place=resources"), twice("bar=top,place=status")}},
      {"a faulty where text counts for nothing",
       kShows,
       "${contribution:node-bar:block:bar=middle}",
       {never("bar=bottom,place=resources"), never("bar=bottom,place=status"), never("bar=top,place=resources"),
        never("bar=top,place=status")}},
      {"a template that does not parse",
       R"({"block":"{{upper .shows}}"})",
       kAll,
       {"h's template for node-bar:block does not parse: template: node-bar:block:1: function \"upper\" not "
        "defined"}},
      {"a key that some examples lack",
       R"({"block":"{{if eq .shows \"battery\"}}{{.nope}}{{else}}x{{end}}"})",
       kAll,
       {nothingFor + "map[bar:bottom place:status shows:battery]: rendering example's piece printed a value it "
                     "does not have: \"<no value>\"",
        nothingFor + "map[bar:bottom options:map[device:BAT0] place:status shows:battery]: rendering example's "
                     "piece printed a value it does not have: \"<no value>\""}},
      {"a template that fails for some examples",
       R"({"block":"{{if eq .shows \"command\"}}{{template \"gone\"}}{{else}}x{{end}}"})",
       kAll,
       {nothingFor + "map[bar:bottom options:map[command:echo \"a line\" interval:5] place:status shows:command]: "
                     "rendering example's piece: template: node-bar:block:1:37: executing \"node-bar:block\" at "
                     "<{{template \"gone\"}}>: template \"gone\" not defined"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole lists also catches extra sentences, such as a placement complaint after a
    // template that did not parse.
    EXPECT_EQ(placementProblems(holder(c.renders, c.content)), c.want);
  }
}

TEST(PlacementProblems, ATemplateThatPrintsOnlyBlanksRendersNothingForEachExample) {
  Texts found = placementProblems(holder(R"({"block":"  {{/* nothing */}}\n"})", kAll));
  // The shape has five examples and each gets its own sentence; the placement itself is complete
  // and adds none. The assertion also guards the call to front below.
  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(found.front(),
            "h's template for node-bar:block renders nothing for map[bar:bottom place:status shows:battery]: it "
            "prints only white space");
}

TEST(PlacementProblems, ASeatClaimedAgainGetsItsSentencesForEachClaim) {
  // The second claim's renders are never read: the first claim on the seat
  // gives the template.
  Manifest m = manifestOf(
      R"({"module":"h","claims":[{"name":"node-bar","renders":{"block":"{{.shows}}"}},{"name":"node-hotkeys"},)"
      R"({"name":"node-bar","renders":{"block":"{{"}}],)"
      R"("resources":[{"id":"f","type":"file","content":"${contribution:node-bar:block:bar=top}"}]})");
  const Texts once = {never("bar=bottom,place=resources"), never("bar=bottom,place=status")};
  // One placeholder for bar=top leaves two combinations unplaced, and two claims on the seat
  // double that to four sentences, grouped by claim.
  Texts want = once;
  want.insert(want.end(), once.begin(), once.end());
  EXPECT_EQ(placementProblems(m), want);
}

TEST(RenderPiece, RendersManyPiecesFromOneParse) {
  Manifest h = holder(R"({"block":"{{.module}}@{{.machine}}: {{quote .shows}}"})", kAll);
  Result<platform::tmpl::Template> t = holderTemplate(h, *SeatNamed("node-bar"), "block");
  ASSERT_TRUE(t) << t.error().Text();
  EXPECT_EQ(t->Name(), "node-bar:block");

  EXPECT_EQ(renderPiece(*t, "m", "x", {{"shows", Any::String("a<b")}}), "m@x: \"a\\u003cb\"");
  // The data's own module and machine replace the given ones.
  EXPECT_EQ(renderPiece(*t, "m", "x", {{"module", Any::String("other")}, {"shows", Any::String("s")}}),
            "other@x: \"s\"");
  EXPECT_EQ(renderPiece(*t, "m", "x", {{"machine", Any::Number("7")}, {"shows", Any::String("s")}}), "m@7: \"s\"");

  // No data at all is still a valid call: module and machine are supplied by the arguments.
  Result<std::string> missing = renderPiece(*t, "m", "x", {});
  EXPECT_EQ(missing, "m@x: \"\\u003cnil\\u003e\"") << "a missing key handed to quote is nil, not <no value>";
}

TEST(RenderPiece, PrintingNoValueFailsWhetherMissingOrLiteral) {
  const Seat& bar = *SeatNamed("node-bar");
  // The first text reaches the marker through a missing key, the second has it as plain text. The
  // outputs are identical, so both must give the same error.
  for (const char* text : {"a {{.gone}} b", "a <no value> b"}) {
    SCOPED_TRACE(text);
    Manifest h = holder(std::string(R"({"block":")") + text + "\"}", kAll);
    Result<platform::tmpl::Template> t = holderTemplate(h, bar, "block");
    ASSERT_TRUE(t) << t.error().Text();
    Result<std::string> piece = renderPiece(*t, "m", "x", {});
    ASSERT_FALSE(piece);
    EXPECT_EQ(piece.error().Text(), "rendering m's piece printed a value it does not have: \"a <no value> b\"");
    // The error is made from the printed text alone and wraps no error from the engine, which ran
    // without failing.
    EXPECT_EQ(piece.error().Cause(), nullptr);
  }
}

TEST(Combinations, EveryValueOfEveryFieldTheFirstVaryingSlowest) {
  std::vector<std::string> keys;
  for (const Combination& c : combinations(receivable("node-bar", "block").receivable->Shape->Places)) {
    keys.push_back(comboKey(c));
  }
  EXPECT_EQ(keys, (Texts{"bar=bottom,place=resources", "bar=bottom,place=status", "bar=top,place=resources",
                         "bar=top,place=status"}));

  // The key is in bytewise order of the fields whatever their order.
  std::vector<Combination> swapped = combinations({{"z", {"1", "2"}}, {"a", {"x"}}});
  // Two values of z times one of a make two combinations, with z changing from 1 to 2 while a
  // stays x.
  ASSERT_EQ(swapped.size(), 2u);
  EXPECT_EQ(comboKey(swapped[0]), "a=x,z=1");
  EXPECT_EQ(comboKey(swapped[1]), "a=x,z=2");

  // The first field grows the list to one combination, then the field without values multiplies it
  // by zero.
  EXPECT_TRUE(combinations({{"a", {"x"}}, {"b", {}}}).empty());
  std::vector<Combination> none = combinations({});
  // The single empty combination lets a shape without place fields still require exactly one
  // placeholder.
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(comboKey(none[0]), "");

  const Combination topStatus = {{"bar", "top"}, {"place", "status"}};
  EXPECT_TRUE(covers({}, topStatus));
  EXPECT_TRUE(covers({{"bar", "top"}}, topStatus));
  EXPECT_FALSE(covers({{"bar", "top"}, {"place", "resources"}}, topStatus));
  // A field that the combination does not have can never be satisfied.
  EXPECT_FALSE(covers({{"colour", "red"}}, topStatus));
}

TEST(PlacesKind, OnlyAFilesContentPlacesAKind) {
  const Seat& bar = *SeatNamed("node-bar");
  // bar=middle is no valid narrowing, yet the kind counts as placed because placesKind never looks
  // at the where text.
  EXPECT_TRUE(placesKind(holder("", "${contribution:node-bar:block:bar=middle}"), bar, "block"));
  EXPECT_FALSE(placesKind(holder("", "${contribution:node-bar:clock}"), bar, "block"));
  // The same placeholder in a path is not seen, as only the "content" member of a resource is
  // scanned.
  Manifest inPath =
      manifestOf(R"({"module":"h","resources":[{"id":"f","type":"file","path":"${contribution:node-bar:block}"}]})");
  EXPECT_FALSE(placesKind(inPath, bar, "block"));
}

}  // namespace
}  // namespace vorl::sdk::catalogue
