/*
 * Pins down which digests, keys, grants and build records are accepted, the exact text of each
 * refusal, and the JSON the records are written as. Refusals are tabled as cases and compared
 * whole, so a changed word in an error fails here. The digest and grant tables go through
 * roundTrip with the record's decoder, where an empty expected text stands for a record that
 * passes. The build record carries no version, so it is written and read back with the JSON codec
 * directly.
 */
#include "sdk/delivery/controller.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/json/codec.h"
#include "sdk/delivery/envelope.h"
#include "sdk/delivery/record_test_util.h"

namespace vorl::sdk::delivery {
namespace {

using testing::errText;
using testing::roundTrip;

const std::string digestA = "sha256:" + std::string(64, 'a');
const std::string digestB = "sha256:" + std::string(64, 'b');
// Only the hex: a fingerprint puts src2: in front of it, while a composition key carries it bare.
const std::string hex64(64, 'c');

// The judgement decides what else is needed: recreates and moves-data need Against, cannot-judge
// needs Words, and neither needs no more than the digest. Policy and PolicyFrom go together: both
// may be empty, but once one is set both must come from their lists.
TEST(ComposedDigest, CheckStopsAtTheFirstBrokenRule) {
  const std::string policies = "[roll together record]";
  // Entries are parted by spaces yet may hold one themselves: "the bus" and "irreplaceable data"
  // are one source each.
  const std::string sources = "[person module the bus irreplaceable data default]";
  struct Case {
    std::string name;
    std::function<void(ComposedDigest&)> change;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"neither", [](ComposedDigest&) {}, ""},
      {"digest without prefix", [](ComposedDigest& c) { c.Digest = std::string(64, 'a'); },
       "delivery: the composition's digest \"" + std::string(64, 'a') + "\" is not sha256:<64 lowercase hex digits>"},
      {"bad against", [](ComposedDigest& c) { c.Against = "sha256:AB"; },
       "delivery: the digest a move is judged against \"sha256:AB\" is not sha256:<64 lowercase hex digits>"},
      {"moves data, against nothing", [](ComposedDigest& c) { c.Judgement = "moves-data"; },
       "delivery: a move judged moves-data names the composition it is judged against"},
      {"recreates, against nothing", [](ComposedDigest& c) { c.Judgement = "recreates"; },
       "delivery: a move judged recreates names the composition it is judged against"},
      {"recreates against one",
       [](ComposedDigest& c) {
         c.Judgement = "recreates";
         c.Against = digestB;
       },
       ""},
      {"unchanged against one",
       [](ComposedDigest& c) {
         c.Judgement = "unchanged";
         c.Against = digestB;
       },
       ""},
      {"cannot judge, says nothing", [](ComposedDigest& c) { c.Judgement = "cannot-judge"; },
       "delivery: a move that cannot be judged says why"},
      {"cannot judge, says why",
       [](ComposedDigest& c) {
         c.Judgement = "cannot-judge";
         c.Words = "the old composition is gone";
       },
       ""},
      {"unknown judgement", [](ComposedDigest& c) { c.Judgement = "Neither"; },
       "delivery: the judgement \"Neither\" is not recreates, moves-data, neither, cannot-judge or unchanged"},
      {"policy without source", [](ComposedDigest& c) { c.Policy = "roll"; },
       "delivery: the upgrade policy's source \"\" is not one of " + sources},
      {"source without policy", [](ComposedDigest& c) { c.PolicyFrom = "module"; },
       "delivery: the upgrade policy \"\" is not one of " + policies},
      {"unknown policy",
       [](ComposedDigest& c) {
         // Both values are wrong, since "bus" alone is not a listed source, yet the expected text
         // names only the policy: it is checked before its source.
         c.Policy = "Roll";
         c.PolicyFrom = "bus";
       },
       "delivery: the upgrade policy \"Roll\" is not one of " + policies},
      {"policy and source",
       [](ComposedDigest& c) {
         c.Policy = "together";
         c.PolicyFrom = "the bus";
         c.PolicyWhy = "anything";
       },
       ""},
  };
  for (const auto& c : cases) {
    // Each case starts from a new record that passes as it stands, so a refusal comes from what
    // change did and nothing carries over.
    ComposedDigest rec;
    rec.V = 1;
    rec.Digest = digestA;
    rec.Judgement = "neither";
    c.change(rec);
    EXPECT_EQ(roundTrip(rec, DecodeComposedDigest), c.err) << c.name;
  }
}

TEST(ComposedDigest, JsonLayout) {
  ComposedDigest c{1, digestA, "moves-data", digestB, "db & cache", true, "record", "irreplaceable data", "why"};
  EXPECT_EQ(platform::json::Marshal(c), R"({"v":1,"digest":")" + digestA + R"(","judgement":"moves-data","against":")" +
                                            digestB +
                                            R"(","words":"db \u0026 cache","user-list-only":true,"policy":"record",)"
                                            R"("policy-from":"irreplaceable data","policy-why":"why"})");
  // Marshal alone stamps no version, so v stays 0. The digest and judgement are written even when
  // empty; the other members are left out.
  EXPECT_EQ(platform::json::Marshal(ComposedDigest{}), R"({"v":0,"digest":"","judgement":""})");
}

TEST(ComposedKey, BuildsAndParsesBothForms) {
  auto key = ComposedKey("oak", "shop.api", "src2:" + hex64);
  ASSERT_TRUE(key) << key.error().Text();
  // Dots part the key's fields, so the one inside shop.api is written =2e, its hex code. Left as
  // it is, it would split the key into four parts.
  EXPECT_EQ(*key, "oak.shop=2eapi." + hex64);
  EXPECT_EQ(errText(ComposedKey("oak", "node", "src2:" + hex64)),
            "delivery: the module name \"node\" is refused: oak.node is the node's own key");
  EXPECT_EQ(errText(ComposedKey("oak", "shop", "src1:" + hex64)),
            "delivery: \"src1:" + hex64 + "\" is not a fingerprint of the new form, src2: and 64 lowercase hex digits");

  // Parsing undoes both changes: =2e becomes a dot again and src2: is put back before the hex.
  auto parts = ParseComposedKey(*key);
  ASSERT_TRUE(parts) << parts.error().Text();
  EXPECT_EQ(parts->node, "oak");
  EXPECT_EQ(parts->module, "shop.api");
  EXPECT_EQ(parts->fingerprint, "src2:" + hex64);
  EXPECT_FALSE(parts->isNode);

  // This form has no module or fingerprint to give, so both stay empty and isNode tells it from a
  // module's key.
  auto own = ParseComposedKey("oak.node");
  ASSERT_TRUE(own) << own.error().Text();
  EXPECT_EQ(own->node, "oak");
  EXPECT_EQ(own->module, "");
  EXPECT_EQ(own->fingerprint, "");
  EXPECT_TRUE(own->isNode);
}

// The number of parts alone does not settle the form: three parts with node in the second place
// are refused, and so are two parts ending in a module. The =41 case shows that an escape is taken
// only where the key writer would make one.
TEST(ComposedKey, ParseRefusals) {
  const std::string form = "\" is not a composition key, <node>.<module>.<fingerprint hex> or <node>.node: ";
  struct Case {
    std::string key, cause;
  };
  const std::vector<Case> cases = {
      {"oak.node." + hex64, "the node's own key names no fingerprint"},
      {"oak.shop", "a module's composition names its fingerprint"},
      {"a.b.c.d", "it has 4 parts"},
      {"oak", "it has 1 parts"},
      {"o k.node", "delivery: the node name \"o k\" holds a dot, a wildcard, whitespace or a character a key refuses"},
      {"oak.shop.ABC", "delivery: \"ABC\" is not the key part of a fingerprint, 64 lowercase hex digits"},
      {"oak.=41." + hex64,
       "delivery: \"oak.=41\" is not a have key: delivery: the module part \"=41\" is not a module name as a key "
       "writes it"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errText(ParseComposedKey(c.key)), "delivery: \"" + c.key + form + c.cause) << c.key;
  }
}

TEST(ControllerGrant, CheckAndWhomItNames) {
  struct Case {
    std::string account, err;
  };
  // Whitespace is refused inside a name as well as at its end, and the no-break space, c2 a0 in
  // UTF-8, counts too. The texts quote the account with escapes, so a tab shows as \t.
  const std::vector<Case> cases = {
      {"oak.shop", ""},
      {"oak.shop.worker", ""},
      {"", "delivery: a grant names an empty or spaced account \"\""},
      {"  ", "delivery: a grant names an empty or spaced account \"  \""},
      {"\xc2\xa0", "delivery: a grant names an empty or spaced account \"\\u00a0\""},
      {"oak.shop ", "delivery: a grant names an empty or spaced account \"oak.shop \""},
      {"oak\tshop", "delivery: a grant names an empty or spaced account \"oak\\tshop\""},
      {"oak.shop\n", "delivery: a grant names an empty or spaced account \"oak.shop\\n\""},
  };
  for (const auto& c : cases) {
    // A good account comes first, so the check has to go past it to reach the one under test.
    ControllerGrant g{1, {"ash.db", c.account}};
    EXPECT_EQ(roundTrip(g, DecodeControllerGrant), c.err) << c.account;
  }

  ControllerGrant g{1, {"ash.db", "oak.shop.worker"}};
  // The first two parts of an account name the node, so oak.shop.worker matches oak and shop.
  // Parts are compared whole: sho and d only begin shop and db, and do not match.
  EXPECT_TRUE(g.NamesNode("oak", "shop"));
  EXPECT_TRUE(g.NamesNode("ash", "db"));
  EXPECT_FALSE(g.NamesNode("oak", "sho"));
  EXPECT_FALSE(g.NamesNode("oak", "shop.worker.x"));
  EXPECT_FALSE(g.NamesNode("ash", "d"));
  EXPECT_FALSE(g.NamesNode("elm", "shop"));
  // A grant without accounts names every node, so emptying the list widens the grant instead of
  // closing it.
  EXPECT_TRUE(ControllerGrant{}.NamesNode("any", "thing"));
  EXPECT_EQ(platform::json::Marshal(g), R"({"v":1,"accounts":["ash.db","oak.shop.worker"]})");
  EXPECT_EQ(platform::json::Marshal(ControllerGrant{1, {}}), R"({"v":1})");
}

// Sets State and Failed so that the layout test sees them written. Either one makes IsTrunkBuild
// false, so a test of that must clear them first.
BuildRecord fullBuild() {
  BuildRecord b;
  b.ID = "42";
  b.State = "running";
  b.Failed = "no";
  b.Repository = "org/app";
  b.Ref = "main";
  b.Module = "shop";
  b.Path = "services/shop";
  b.Commit = std::string(40, 'a');
  // The last argument is nanoseconds: 120'000'000 is 0.12 s, written as .12 without trailing
  // zeros.
  b.At = platform::clock::Time::Date(2025, 3, 4, 5, 6, 7, 120'000'000);
  b.SourceFingerprint = "src2:" + hex64;
  b.SourceInputs = SourceInputs{"shop", "named:x", {"base"}, {{"ctx", "1"}}, {{"go", "1.22"}}, "pkg"};
  b.Made = {{"web", "image", "r.io/shop/web@x"}};
  return b;
}

TEST(BuildRecord, JsonLayoutWithoutVersion) {
  const std::string full =
      R"({"id":"42","state":"running","failed":"no","repository":"org/app","ref":"main","module":"shop",)"
      R"("path":"services/shop","commit":")" +
      std::string(40, 'a') + R"(","at":"2025-03-04T05:06:07.12Z","source-fingerprint":"src2:)" + hex64 +
      R"(","source-inputs":{"Module":"shop","Tree":"named:x","Bases":["base"],"Contexts":{"ctx":"1"},)"
      R"("Toolchains":{"go":"1.22"},"Unpinned":"pkg"},"made":[{"name":"web","kind":"image","reference":"r.io/shop/web@x"}]})";
  EXPECT_EQ(platform::json::Marshal(fullBuild()), full);

  BuildRecord back;
  ASSERT_TRUE(platform::json::Unmarshal(full, back));
  EXPECT_EQ(back, fullBuild());

  // Empty inputs are still written, lists and maps as null; the zero time
  // is left out.
  BuildRecord bare;
  bare.SourceInputs.emplace();
  EXPECT_EQ(platform::json::Marshal(bare),
            R"({"id":"","repository":"","source-inputs":{"Module":"","Tree":"","Bases":null,"Contexts":null,)"
            R"("Toolchains":null,"Unpinned":""}})");
}

// A trunk build has the ref main or none, has source inputs, and carries neither a state nor a
// failure.
TEST(BuildRecord, IsTrunkBuild) {
  struct Case {
    std::string name;
    std::function<void(BuildRecord&)> change;
    bool trunk;
  };
  const std::vector<Case> cases = {
      {"main", [](BuildRecord&) {}, true},
      {"no ref", [](BuildRecord& b) { b.Ref.clear(); }, true},
      {"another ref", [](BuildRecord& b) { b.Ref = "feature"; }, false},
      {"no source inputs", [](BuildRecord& b) { b.SourceInputs.reset(); }, false},
      {"a state", [](BuildRecord& b) { b.State = "running"; }, false},
      {"failed", [](BuildRecord& b) { b.Failed = "compile"; }, false},
  };
  for (const auto& c : cases) {
    BuildRecord b = fullBuild();
    // Cleared before change runs, so that the cases setting a state or a failure keep what they
    // set.
    b.State.clear();
    b.Failed.clear();
    c.change(b);
    EXPECT_EQ(b.IsTrunkBuild(), c.trunk) << c.name;
  }
}

}  // namespace
}  // namespace vorl::sdk::delivery
