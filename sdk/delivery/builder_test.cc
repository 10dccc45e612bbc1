/*
 * Pins down the rules, the JSON layout and the decoding of the builder's build record. The large
 * table starts each row from the valid record that done returns, changes it, and sends it through
 * the decoder, so it tests reading and checking together. Because check stops at its first broken
 * rule, a row that expects a later message must satisfy the rules before it, and some rows
 * therefore begin again from an empty record. The remaining tests cover Referenced, which works
 * without the check, the exact bytes written, and lenient reading.
 */
#include "sdk/delivery/builder.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/json/codec.h"
#include "sdk/delivery/envelope.h"
#include "sdk/delivery/record_test_util.h"

namespace vorl::sdk::delivery {
namespace {

using testing::roundTrip;

const std::string d = "sha256:" + std::string(64, 'd');
// Bare digits, unlike d: the Manifest field takes no "sha256:" prefix, and one row proves that the
// prefix is refused.
const std::string manifestHex(64, 'e');

// A done build of one image; each case below changes one thing.
BuilderBuild done() {
  BuilderBuild b;
  // V is left at 0; the table passes the record through stamped before it is decoded.
  b.State = "done";
  b.Manifest = manifestHex;
  // The reference must end in the artifact's own name and digest, so changing either alone makes
  // the record invalid.
  b.Artifacts = {{"web", "image", d, "registry.example/shop/web@" + d}};
  b.Toolchains = {{"go", {"1.22", "3"}}};
  return b;
}

TEST(BuilderBuild, CheckStopsAtTheFirstBrokenRule) {
  auto withArtifact = [](std::string kind, std::string reference) {
    // Replaces the whole list but keeps the name web and the digest d, so only the kind and the
    // reference decide the outcome.
    return [kind, reference](BuilderBuild& b) { b.Artifacts = {{"web", kind, d, reference}}; };
  };
  auto queued = [](std::string waits) {
    return [waits](BuilderBuild& b) {
      // Starting empty drops the image that done puts in. A queued build may carry no artifact, so
      // the passing row would otherwise fail on the last rule.
      b = BuilderBuild{};
      b.State = "queued";
      b.Waits = waits;
    };
  };
  // The %s is a plain marker that notImage fills in, not a format directive. The text also serves
  // rows whose path is wrong but whose digest is right; a wrong digest gives another message.
  const std::string imageNot =
      "delivery: the reference \"%s\" of the image \"web\" is not <registry>/<module>/web@" + d;
  auto notImage = [&](const std::string& reference) {
    std::string s = imageNot;
    // Swaps the two characters of the marker for the reference, which appears once in the message.
    return s.replace(s.find("%s"), 2, reference);
  };
  struct Case {
    std::string name;
    std::function<void(BuilderBuild&)> change;
    std::string err;  // empty: passes
  };
  // Rows that name a problem compare the full message, so they also fix which rule is met first
  // when a record breaks several.
  const std::vector<Case> cases = {
      {"done", [](BuilderBuild&) {}, ""},
      {"unknown state", [](BuilderBuild& b) { b.State = "Done"; },
       "delivery: the build state \"Done\" is not queued, building, done or failed"},
      {"manifest with its prefix", [](BuilderBuild& b) { b.Manifest = "sha256:" + manifestHex; },
       "delivery: \"sha256:" + manifestHex + "\" is not a manifest digest, 64 lowercase hex digits"},
      {"toolchain without version", [](BuilderBuild& b) { b.Toolchains["node"] = {"", "1"}; },
       "delivery: the toolchain of \"node\" has no version"},
      {"toolchain without recipe", [](BuilderBuild& b) { b.Toolchains["node"] = {"20", ""}; },
       "delivery: the toolchain of \"node\" has no recipe version"},
      {"unnamed second artifact", [](BuilderBuild& b) { b.Artifacts.push_back({"", "image", d, ""}); },
       "delivery: artifact 1 of the build has no name"},
      {"artifact without digest", [](BuilderBuild& b) { b.Artifacts.push_back({"cli", "", "", ""}); },
       "delivery: the artifact \"cli\" of the build has no digest"},

      // Image and upstream references.
      {"registry with a port", withArtifact("image", "registry:5000/shop/web@" + d), ""},
      {"registry without dot or colon", withArtifact("image", "registry/shop/web@" + d),
       notImage("registry/shop/web@" + d)},
      {"localhost", withArtifact("image", "localhost/shop/web@" + d), ""},
      {"kept", withArtifact("image", "kept/shop/web@" + d), ""},
      {"artifact store", withArtifact("image", "artifact-store://shop/web@" + d), ""},
      {"artifact store without module", withArtifact("image", "artifact-store:///web@" + d),
       notImage("artifact-store:///web@" + d)},
      {"artifact store, other name", withArtifact("image", "artifact-store://shop/api@" + d),
       notImage("artifact-store://shop/api@" + d)},
      {"four parts", withArtifact("image", "r.io/x/shop/web@" + d), notImage("r.io/x/shop/web@" + d)},
      {"empty module", withArtifact("image", "r.io//web@" + d), notImage("r.io//web@" + d)},
      {"other name", withArtifact("image", "r.io/shop/api@" + d), notImage("r.io/shop/api@" + d)},
      {"another digest", withArtifact("image", "r.io/shop/web@sha256:" + std::string(64, 'f')),
       "delivery: the reference \"r.io/shop/web@sha256:" + std::string(64, 'f') +
           "\" of the image \"web\" does not name its digest " + d},
      {"no digest at all", withArtifact("upstream", "r.io/shop/web"),
       "delivery: the reference \"r.io/shop/web\" of the upstream \"web\" does not name its digest " + d},

      // Blobs in the artifact store.
      {"bundle", withArtifact("bundle", "artifact-store://shop/web/blobs/" + d), ""},
      {"bundle without module", withArtifact("bundle", "artifact-store:///web/blobs/" + d),
       "delivery: the reference \"artifact-store:///web/blobs/" + d +
           "\" of the bundle \"web\" is not artifact-store://<module>/web/blobs/" + d},
      {"archive with a module of two parts", withArtifact("archive", "artifact-store://a/b/web/blobs/" + d),
       "delivery: the reference \"artifact-store://a/b/web/blobs/" + d +
           "\" of the archive \"web\" is not artifact-store://<module>/web/blobs/" + d},

      // Packages, and kinds with no reference form.
      {"package", withArtifact("package", "leftpad@2"), ""},
      {"scoped package", withArtifact("package", "@acme/leftpad@2"), ""},
      {"package without name", withArtifact("package", "@2"),
       "delivery: the reference \"@2\" of the package \"web\" is not <name>@<version>"},
      {"package of another kind", withArtifact("file", "anything at all"), ""},
      {"reference without kind", withArtifact("", "anything at all"), ""},

      // Step asks belong to a build in progress.
      {"building with an ask",
       [](BuilderBuild& b) {
         // Resetting removes the image and manifest of the done record; with the image left in, a
         // building record would be refused for carrying an artifact.
         b = BuilderBuild{};
         b.State = "building";
         b.Asks = {{"go", "lz4k2m9xab12cd"}};
       },
       ""},
      {"done with an ask", [](BuilderBuild& b) { b.Asks = {{"go", "lz4k2m9xab12cd"}}; },
       "delivery: a done build names the ask lz4k2m9xab12cd; only a building key does"},
      {"ask of an unknown language",
       [](BuilderBuild& b) {
         b = BuilderBuild{};
         b.State = "building";
         // The state is right here, so the check gets past it and judges the language. The id is a
         // good one, which leaves the language as the only fault.
         b.Asks = {{"rust", "lz4k2m9xab12cd"}};
       },
       "delivery: the ask language \"rust\" is not go, node or image"},
      {"ask with a bad id",
       [](BuilderBuild& b) {
         b = BuilderBuild{};
         b.State = "building";
         // The opposite of the row above: node is a known language, so the check goes on to the id
         // and refuses that.
         b.Asks = {{"node", "short"}};
       },
       "delivery: \"short\" is not an ask id (base-36 milliseconds and six hex digits)"},

      // A queued build may wait for a package.
      {"waits for a package", queued("leftpad@2"), ""},
      {"waits for @2", queued("@2"), "delivery: the package a key waits for, \"@2\", is not <name>@<version>"},
      {"waits for leftpad@", queued("leftpad@"),
       "delivery: the package a key waits for, \"leftpad@\", is not <name>@<version>"},
      {"waits for @@2", queued("@@2"), "delivery: the package a key waits for, \"@@2\", is not <name>@<version>"},
      {"waits for no version at all", queued("leftpad"),
       "delivery: the package a key waits for, \"leftpad\", is not <name>@<version>"},
      {"building that waits fails on its state first",
       [](BuilderBuild& b) {
         b = BuilderBuild{};
         b.State = "building";
         // This breaks two rules, the state and the package form. The expected message names the
         // state, and the malformed "@2" is never judged.
         b.Waits = "@2";
       },
       "delivery: a building build waits for \"@2\"; only a queued key waits for a package"},

      // What each state must and must not carry.
      {"done without manifest", [](BuilderBuild& b) { b.Manifest.clear(); },
       "delivery: a done build names no manifest digest"},
      {"done with an error", [](BuilderBuild& b) { b.Error = "oops"; }, "delivery: a done build carries an error"},
      {"failed without error", [](BuilderBuild& b) { b.State = "failed"; }, "delivery: a failed build says no error"},
      {"failed with artifacts and an error",
       [](BuilderBuild& b) {
         // The image from done stays in, so this row shows that a failed build may keep its
         // artifacts as long as it has an error.
         b.State = "failed";
         b.Error = "tests failed";
       },
       ""},
      {"queued with an artifact", [](BuilderBuild& b) { b.State = "queued"; },
       "delivery: a queued build carries no artifact and no error"},
      {"building with an error",
       [](BuilderBuild& b) {
         b = BuilderBuild{};
         b.State = "building";
         // The empty record has no artifact, so the error alone must be enough to trigger the rule
         // for queued and building.
         b.Error = "x";
       },
       "delivery: a building build carries no artifact and no error"},
  };
  for (const auto& c : cases) {
    // A new record per row keeps the changes of one row out of the next.
    BuilderBuild b = done();
    c.change(b);
    // The decoder runs the check; what passes reads back unchanged.
    EXPECT_EQ(roundTrip(stamped(b), DecodeBuilderBuild), c.err) << c.name;
  }
}

TEST(BuilderBuild, ReferencedNamesTheArtifactsWithoutReference) {
  BuilderBuild b = done();
  EXPECT_EQ(b.Referenced(), std::make_pair(true, std::vector<std::string>{}));

  // Only an empty reference counts as missing, whatever the kind. The cli has "x", so it is not
  // listed, and web and doc come back in the order they stand in the list.
  b.Artifacts = {{"web", "image", d, ""}, {"cli", "file", d, "x"}, {"doc", "", d, ""}};
  EXPECT_EQ(b.Referenced(), std::make_pair(false, std::vector<std::string>{"web", "doc"}));

  BuilderBuild building = done();
  // The image still has its reference, so nothing is missing, yet the answer is false because the
  // build is not done. A caller must read the flag, not just the list.
  building.State = "building";
  EXPECT_EQ(building.Referenced(), std::make_pair(false, std::vector<std::string>{}));
}

// Marshal does not run the check, so this record can fill every field at once, though a failed
// build with waits and asks would be refused on reading.
TEST(BuilderBuild, JsonLayout) {
  BuilderBuild b;
  b.V = 1;
  b.State = "failed";
  b.By = "builder-1";
  b.Step = "test";
  b.Manifest = manifestHex;
  b.Artifacts = {{"web", "image", d, "r.io/shop/web@" + d}, {"notes", "", d, ""}};
  // Put in as node then go, but written as go then node: the maps are ordered by key, which keeps
  // the bytes the same for any order of insertion. Artifacts stay in list order.
  b.Toolchains = {{"node", {"20", "2"}}, {"go", {"1.22", "3"}}};
  b.Error = "tests <failed>";
  b.Waits = "leftpad@2";
  b.Asks = {{"node", "lz4k2m9xab12cd"}, {"go", "lz4k2m9xab12ce"}};
  EXPECT_EQ(platform::json::Marshal(b),
            R"({"v":1,"state":"failed","by":"builder-1","step":"test","manifest":")" + manifestHex +
                R"(","artifacts":[{"name":"web","kind":"image","digest":")" + d + R"(","reference":"r.io/shop/web@)" +
                d + R"("},{"name":"notes","digest":")" + d +
                R"("}],"toolchains":{"go":{"version":"1.22","recipe":"3"},"node":{"version":"20","recipe":"2"}},)"
                R"("error":"tests \u003cfailed\u003e","waits":"leftpad@2",)"
                R"("asks":{"go":"lz4k2m9xab12ce","node":"lz4k2m9xab12cd"}})");
  // The version and the state are written even when empty; the other fields disappear.
  EXPECT_EQ(platform::json::Marshal(BuilderBuild{}), R"({"v":0,"state":""})");
}

TEST(BuilderBuild, DecodeReadsLenientlyAndRefusesWhatFailsTheCheck) {
  // Field names match in any letter case, and the unknown field is skipped rather than refused.
  auto b = DecodeBuilderBuild(R"({"V":1,"STATE":"queued","waits":"leftpad@2","unknown":[1]})");
  ASSERT_TRUE(b) << b.error().Text();
  EXPECT_EQ(b->State, "queued");
  EXPECT_EQ(b->Waits, "leftpad@2");

  // The JSON is well formed and the version is known, so the refusal comes from the check itself.
  auto bad = DecodeBuilderBuild(R"({"v":1,"state":"queued","error":"x"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "delivery: a queued build carries no artifact and no error");

  // A done build without a manifest would also fail the check, so ErrUnknownVersion proves that
  // the version is judged before the rules.
  auto old = DecodeBuilderBuild(R"({"v":2,"state":"done"})");
  ASSERT_FALSE(old);
  EXPECT_TRUE(Is(old.error(), ErrUnknownVersion));
}

}  // namespace
}  // namespace vorl::sdk::delivery
