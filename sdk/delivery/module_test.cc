/*
 * Exercises the trunk record: its rules, its JSON layout, the range of its source number, the
 * build inputs drawn from it, and its key. Most cases start from trunk(), a record that passes,
 * and break one thing, so the expected message can be traced to that change. The constants at the
 * top depend on one another: the tree is the hash over manifestHex and the two paths that trunk()
 * keeps. Changing any of these means computing the tree again.
 */
#include "sdk/delivery/module.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/json/codec.h"
#include "sdk/delivery/record_test_util.h"

namespace vorl::sdk::delivery {
namespace {

using testing::errText;
using testing::roundTrip;

// Doubles as the manifest digest of trunk() and as the first line of the text hashed into the tree
// below.
const std::string manifestHex(64, 'a');
// Has the full new form, the prefix and 64 lowercase hex digits, because check() refuses a shorter
// one.
const std::string fp2 = "src2:" + std::string(64, 'b');
// printf 'manifest <64 a>\npath . 1111\npath src/main.go 2222' | sha256sum
const std::string tree = "named:8c0f946be8f03f297080a7fcde8f544d744b621d878da302030e95f9a790afe5";

// A trunk of both forms whose kept inputs give their tree.
Module trunk() {
  // Every field is filled, so the layout test can see all of them in the output.
  Module m;
  m.V = 1;
  m.FP = "src1:abc";
  m.FP2 = fp2;
  m.Manifest = manifestHex;
  // By position: tree, bases, builder, contexts, locks, named paths. The paths and objects must
  // stay those behind the tree constant, or the unchanged record would fail its own check.
  m.Inputs2 = KeptInputs2{tree,           {"debian:12"},     "go",
                          {{"ctx", "1"}}, {{"go.sum", "2"}}, {{".", "1111"}, {"src/main.go", "2222"}}};
  m.Src = 9;
  m.Repository = "org/app";
  m.Commit = std::string(40, 'c');
  m.Path = "services/app";
  m.Toolchains = {{"go", {"1.22", "3"}}};
  m.ArtifactPaths = {{"web", {".", "cmd/web"}}};
  return m;
}

TEST(Module, CheckStopsAtTheFirstBrokenRule) {
  struct Case {
    std::string name;
    std::function<void(Module&)> change;
    std::string err;
  };
  // Where a change breaks a rule that is checked late, the rest of the record has to stay valid,
  // or an earlier rule would answer first.
  const std::vector<Case> cases = {
      {"trunk", [](Module&) {}, ""},
      {"old form and a reason for none", [](Module& m) { m.None = "no go.mod"; },
       "delivery: a module has both a fingerprint and a reason for none"},
      {"no fingerprint of either form",
       [](Module& m) {
         // None and None2 are already empty in trunk(), so clearing both fingerprints leaves all
         // four fields blank.
         m.FP.clear();
         m.FP2.clear();
       },
       "delivery: a module has neither a fingerprint nor a reason for none, of either form"},
      {"only none2",
       [](Module& m) {
         // Starting over from an empty record shows how little is required: a version and one
         // reason, with no manifest, repository or commit.
         m = Module{};
         m.V = 1;
         m.None2 = "not built yet";
       },
       ""},
      {"new form in the old field", [](Module& m) { m.FP = fp2; },
       "delivery: the module's fingerprint \"" + fp2 + "\" does not start with src1:"},
      {"fp2 and none2", [](Module& m) { m.None2 = "x"; }, "delivery: a module has both fp2 and none2"},
      {"toolchain without recipe", [](Module& m) { m.Toolchains["node"] = {"20", ""}; },
       "delivery: the module's toolchain of \"node\" needs its version and its recipe version"},
      {"toolchain without version", [](Module& m) { m.Toolchains["node"] = {"", "1"}; },
       "delivery: the module's toolchain of \"node\" needs its version and its recipe version"},
      {"kept inputs without manifest", [](Module& m) { m.Manifest.clear(); },
       "delivery: a module keeps new-form inputs but has no manifest digest"},
      {"artifact of no paths", [](Module& m) { m.ArtifactPaths["cli"] = {}; },
       "delivery: the module's named paths of the artifact \"cli\" are empty or name no artifact"},
      {"paths of no artifact", [](Module& m) { m.ArtifactPaths[""] = {"."}; },
       "delivery: the module's named paths of the artifact \"\" are empty or name no artifact"},
      {"artifact path outside", [](Module& m) { m.ArtifactPaths["web"].push_back("../lib"); },
       "delivery: the artifact \"web\" names the path \"../lib\", not a clean path inside the module's directory"},
      {"kept inputs without paths are not hashed",
       [](Module& m) {
         // With no paths there is nothing to hash, so even a tree that lacks the "named:" form is
         // accepted.
         m.Inputs2->Paths.clear();
         m.Inputs2->Tree = "anything";
       },
       ""},
      {"kept tree of other paths", [](Module& m) { m.Inputs2->Paths["src/main.go"] = "2223"; },
       "delivery: the module's kept inputs keeps the tree \"" + tree +
           "\", and its named paths give the named tree \"" +
           *NamedTree(manifestHex, {{".", "1111"}, {"src/main.go", "2223"}}) + "\""},
      {"kept path outside", [](Module& m) { m.Inputs2->Paths["./x"] = "1"; },
       "delivery: the module's kept inputs: delivery: the named path \"./x\" is not a clean path inside the module's "
       "directory"},
      {"kept inputs of a bad manifest digest", [](Module& m) { m.Manifest = "sha256:" + manifestHex; },
       "delivery: the module's kept inputs: delivery: \"sha256:" + manifestHex +
           "\" is not a manifest digest, 64 lowercase hex digits"},
      {"bad manifest digest",
       [](Module& m) {
         // The kept inputs go first. Left in place, they would be checked before the bare digest,
         // and the message would carry the prefix "the module's kept inputs:".
         m.Inputs2.reset();
         m.Manifest = "A";
       },
       "delivery: \"A\" is not a manifest digest, 64 lowercase hex digits"},
      {"bad fp2", [](Module& m) { m.FP2 = "src2:abc"; },
       "delivery: \"src2:abc\" is not a fingerprint of the new form, src2: and 64 lowercase hex digits"},
  };
  for (const auto& c : cases) {
    // A fresh record for each case keeps one change from leaking into the next.
    Module m = trunk();
    c.change(m);
    // The comparison takes in the decoder as well as the record, and an accepted record is
    // expected to give an empty text.
    EXPECT_EQ(roundTrip(m, DecodeModule), c.err) << c.name;
  }
}

TEST(Module, JsonLayout) {
  // The key "paths" occurs twice at different depths: within inputs2 it maps paths to objects, at
  // the top it maps artifacts to lists of paths. The empty none and none2 are left out.
  EXPECT_EQ(platform::json::Marshal(trunk()),
            R"({"v":1,"fp":"src1:abc","fp2":")" + fp2 + R"(","manifest":")" + manifestHex + R"(","inputs2":{"tree":")" +
                tree +
                R"(","bases":["debian:12"],"builder":"go","contexts":{"ctx":"1"},"locks":{"go.sum":"2"},)"
                R"("paths":{".":"1111","src/main.go":"2222"}},"src":9,"repository":"org/app","commit":")" +
                std::string(40, 'c') +
                R"(","path":"services/app","toolchains":{"go":{"version":"1.22","recipe":"3"}},)"
                R"("paths":{"web":[".","cmd/web"]}})");
  Module bare;
  bare.V = 1;
  // An optional that is present but blank is still written, and its tree appears as an empty
  // string because that field is not omitted when empty. Repository and commit behave alike,
  // whereas src vanishes at 0. The record has no fingerprint or reason, so check() would refuse
  // it, yet it can be marshalled.
  bare.Inputs2.emplace();
  EXPECT_EQ(platform::json::Marshal(bare), R"({"v":1,"inputs2":{"tree":""},"repository":"","commit":""})");
}

TEST(Module, SourceNumberIsUnsigned) {
  auto top = DecodeModule(R"({"v":1,"none2":"x","src":18446744073709551615})");
  ASSERT_TRUE(top) << top.error().Text();
  // This is 2^64 - 1, the largest value the field holds. A signed 64-bit integer or a double could
  // not carry it exactly.
  EXPECT_EQ(top->Src, 18446744073709551615u);
  // A negative number, a fraction and a number in quotes are refused for their shape, before any
  // rule of check() comes into play; the none2 in the record satisfies those rules.
  for (std::string src : {"-1", "1.5", "\"9\""}) {
    auto r = DecodeModule(R"({"v":1,"none2":"x","src":)" + src + "}");
    ASSERT_FALSE(r) << src;
    EXPECT_TRUE(r.error().Text().starts_with("delivery: value does not fit its shape: ")) << r.error().Text();
  }
}

TEST(Module, WithCarriesTheKeptInputsButNotTheirPaths) {
  std::map<std::string, Toolchain2> toolchains = {{"go", {"go", "1.22", "3"}}};
  // The toolchains come from the caller in their own type, not from the Toolchains of the record.
  SourceInputs2 in = trunk().Inputs2->With("shop", toolchains);
  // The whole struct is compared, so this also holds Unpinned to the empty string.
  EXPECT_EQ(in, (SourceInputs2{"shop", tree, {"debian:12"}, "go", {{"ctx", "1"}}, {{"go.sum", "2"}}, toolchains, ""}));
}

TEST(ModulesKey, IsTheModuleAsAPlainPart) {
  EXPECT_EQ(*ModulesKey("shop"), "shop");
  // An equals sign is allowed in a plain part, unlike the dot in the next case.
  EXPECT_EQ(*ParseModulesKey("a=41"), "a=41");
  EXPECT_EQ(errText(ModulesKey("shop.api")),
            "delivery: the module name \"shop.api\" holds a dot, a wildcard, whitespace or a character a key refuses");
  // The prefix "delivery:" appears twice because the inner refusal is wrapped whole.
  EXPECT_EQ(errText(ParseModulesKey("shop.api")),
            "delivery: \"shop.api\" is not a modules key: delivery: the module name \"shop.api\" holds a dot, a "
            "wildcard, whitespace or a character a key refuses");
  EXPECT_EQ(errText(ParseModulesKey("")), "delivery: \"\" is not a modules key: delivery: the module name is empty");
}

}  // namespace
}  // namespace vorl::sdk::delivery
