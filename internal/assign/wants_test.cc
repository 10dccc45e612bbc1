/*
 * Checks what Wants decides for a module "m" on a few nodes: the wants it writes, the rules it
 * reports, and when it holds, lifts, sets back or asks a person. A test builds a Vorl, changes its
 * facts, calls run and compares the Outcome with wants made by written and heldBack. Wants stores
 * nothing, so a test that needs a second pass puts the wants into the Vorl itself. The last part
 * restates the rules as plain functions without a cache and compares them with Reading and Wants
 * on random Vorls.
 */
#include "internal/assign/wants.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "internal/assign/rules.h"
#include "internal/assign/test_util.h"

namespace vorl::assign {
namespace {

using delivery::Want;
using testing::FP;
using testing::Old;
using testing::Vorl;

// module() makes a new manifest pointer from v.manifest on each call, so a test may change the
// manifest between two runs and the next run reads the change.
Outcome run(Vorl& v) { return Wants(v.module(), v.n, v.wants, v.lastHealthy); }

// A want as the rules write it: no version field.
Want written(const std::string& fp, std::string words = "") {
  Want w = testing::wantOf(fp, Vorl::digestFor(fp), std::move(words));
  // wantOf sets version 1, while the Decider sets no version on a want it makes anew, so the
  // expected want goes back to zero.
  w.V = 0;
  return w;
}
// The want of a node that stays at fp while the rule keeps it from the trunk. Newest names the
// trunk, and Composed belongs to fp, not to the trunk.
Want heldBack(const std::string& fp, int64_t rule, std::string words) {
  Want w = written(fp, std::move(words));
  w.Newest = FP;
  w.Rule = rule;
  return w;
}

// The short form of a fingerprint is the first twelve characters after its prefix, so FP, "src2:"
// and 64 times "a", reads as twelve times "a" in the words.
const std::string canaryWaits = "the canary n1 does not run aaaaaaaaaaaa healthy yet";

// n1 is the bytewise first online node, so it is the canary. It already runs FP healthy, which
// opens the order rule for n2 and n3 in the same call; n1 gets a want too, since it has none
// stored.
TEST(Wants, RollOutWritesEveryWantOnceAndNothingWhenSteady) {
  Vorl v;
  v.have("n1", FP);
  Outcome out = run(v);
  EXPECT_EQ(out.Wants, (ByName<Want>{{"n1", written(FP)}, {"n2", written(FP)}, {"n3", written(FP)}}));
  EXPECT_TRUE(out.Rules.empty());
  EXPECT_TRUE(out.Neither.empty());

  // Stored, the wants carry version 1 and are the same as what the rules decide.
  for (auto& [node, w] : out.Wants) v.wants[node] = testing::wantOf(w.FP, w.Composed);
  // The whole Outcome is compared, so a steady module must leave no rule, ask or hold behind
  // either, not just no want.
  EXPECT_EQ(run(v), Outcome{});
}

// The canary is exempt from waiting for itself; otherwise no node could ever take the first step.
// n2 is still applying, so it runs nothing it could adopt and waits like n3.
TEST(Wants, TheCanaryGoesFirstAndTheOthersWait) {
  Vorl v;
  v.have("n2", FP, "applying", "waits");
  Outcome out = run(v);
  EXPECT_EQ(out.Wants, (ByName<Want>{{"n1", written(FP)}}));
  EXPECT_EQ(out.Rules, (ByName<Holding>{{"n2", {3, canaryWaits}}, {"n3", {3, canaryWaits}}}));
  // n2 reports the module, so without a want it is on neither list.
  EXPECT_EQ(out.Neither, (ByName<Holding>{{"n2", {3, canaryWaits}}}));
}

// Adoption needs all of: no live want, a refusal by rule 3 or 5, a node that runs something, a
// current-form fingerprint, a credential at it and a composition of it. The cases take these away
// one at a time, and then try the refusals that adoption does not answer.
TEST(Wants, ANodeWithoutAWantAdoptsWhatItRunsOnlyWhileTheOrderHoldsItBack) {
  struct Case {
    std::string name;
    std::function<void(Vorl&)> change;
    std::optional<Want> want;     // of n2
    std::optional<Holding> rule;  // of n2
    bool neither;
  };
  // Rule 7 is not about the order of the roll-out, so a node it refuses adopts nothing, even where
  // it could keep Old.
  const Holding composedFP{7, "the controller has not composed m for n2 at aaaaaaaaaaaa"};
  const std::vector<Case> cases = {
      // Adopted, the want carries the rule, and the node is not held back.
      {"the canary waits: n2 keeps its version", [](Vorl&) {}, heldBack(Old, 3, canaryWaits), std::nullopt, false},
      {"a provider is missing: n2 keeps its version",
       [](Vorl& v) {
         // With n1 healthy at the trunk, rule 3 passes and rule 5 decides. The only provider of db
         // sits on n9, which is not online, so it has no canary that could run it healthy.
         v.have("n1", FP);
         v.manifest.Requires = {"db"};
         v.n.Providers["db"]["pg"] = {"n9"};
       },
       heldBack(Old, 5, "no provider of db runs healthy on n2 or at its canary"), std::nullopt, false},
      {"no credential at the version it runs", [](Vorl& v) { v.m.GrantedAt = nullptr; }, std::nullopt,
       Holding{3, canaryWaits}, true},
      {"the version it runs is not composed", [](Vorl& v) { v.compose("n2", Old, std::nullopt); }, std::nullopt,
       Holding{3, canaryWaits}, true},
      {"it runs an old-form fingerprint",
       [](Vorl& v) {
         // The credential is granted at every fingerprint here and the Vorl composes any by
         // default, so only the missing prefix stops the adoption.
         v.have("n2", "src1:0123");
         v.m.GrantedAt = [](std::string_view) { return true; };
       },
       std::nullopt, Holding{3, canaryWaits}, true},
      {"it does not run yet", [](Vorl& v) { v.have("n2", Old, "applying", "waits"); }, std::nullopt,
       Holding{3, canaryWaits}, true},
      {"not composed at FP",
       [](Vorl& v) {
         // n1 runs the trunk healthy, so the order rules pass and the missing composition is what
         // refuses n2.
         v.have("n1", FP);
         v.compose("n2", FP, std::nullopt);
       },
       std::nullopt, composedFP, true},
      {"no credential at FP",
       [](Vorl& v) {
         v.have("n1", FP);
         v.m.Granted = false;
       },
       std::nullopt, Holding{6, "the controller has not issued the credential of m for aaaaaaaaaaaa"}, true},
      {"not built", [](Vorl& v) { v.m.Built = false; }, std::nullopt,
       Holding{1, "the build of m at aaaaaaaaaaaa is not done"}, true},
      {"held: no want and off the neither list", [](Vorl& v) { v.m.Held = true; }, std::nullopt,
       Holding{2, "m is held at aaaaaaaaaaaa"}, false},
      {"it reports the module removed", [](Vorl& v) { v.have("n2", Old, "removed", "unknown").m.Built = false; },
       std::nullopt, Holding{1, "the build of m at aaaaaaaaaaaa is not done"}, false},
      {"it runs FP: only the rules without the order apply", [](Vorl& v) { v.have("n2", FP, "running", "waits"); },
       written(FP), std::nullopt, false},
      {"it runs FP, which is not composed for it",
       [](Vorl& v) {
         // Rule 3 refuses n2 first. As it runs FP already, the rules are read again without the
         // order, and the answer of that second reading, rule 7, is the one reported.
         v.have("n2", FP);
         v.compose("n2", FP, std::nullopt);
       },
       std::nullopt, composedFP, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vorl v;
    v.have("n2", Old);
    // By default n2 runs Old with a credential at Old alone, which is enough to adopt it. The
    // case's change comes after this, so it can overwrite either fact.
    v.m.GrantedAt = [](std::string_view fp) { return fp == Old; };
    c.change(v);
    Outcome out = run(v);
    auto w = out.Wants.find("n2");
    EXPECT_EQ(w == out.Wants.end() ? std::nullopt : std::optional<Want>(w->second), c.want);
    auto r = out.Rules.find("n2");
    // An adopting node has no entry in Rules: its refusal is turned into a pass at the older
    // target, and the rule travels in the want instead.
    EXPECT_EQ(r == out.Rules.end() ? std::nullopt : std::optional<Holding>(r->second), c.rule);
    EXPECT_EQ(out.Neither.contains("n2"), c.neither);
  }
}

// With an empty trunk no node is decided and no hold is made, so n1 keeps its want untouched. Only
// the walk over the stored wants runs: n7 is assigned no more and gets a removal, while n8 already
// has one and is skipped.
TEST(Wants, AModuleWithoutATrunkOnlyRemovesTheWantsOfNodesItLeft) {
  Vorl v({"n1", "n2"});
  v.m.FP.clear();
  v.have("n1", Old);
  v.want("n1", Old).want("n7", Old);
  Want gone;
  gone.V = 1;
  gone.Removed = true;
  gone.Words = "m is no longer assigned to n8";
  v.wants["n8"] = gone;
  Outcome out = run(v);
  Want removed;
  removed.Removed = true;
  removed.Words = "m is no longer assigned to n7";
  EXPECT_EQ(out.Wants, (ByName<Want>{{"n7", removed}}));
  EXPECT_TRUE(out.Rules.empty());
  EXPECT_FALSE(out.Held);

  // With a trunk the same node is removed the same way.
  v.m.FP = FP;
  // Only n7 is compared, since with a trunk the assigned nodes are decided as well and may get
  // wants of their own.
  EXPECT_EQ(run(v).Wants.at("n7"), removed);
}

// Wants looks for the nodes that left in two ways: a sorted node list is walked beside the wants,
// any other goes through a set. Both must find the same nodes. A repeated name still counts as
// sorted, and the walk must step over both copies of "B" to reach "_c".
TEST(Wants, TheNodesThatLeftAreFoundWhateverTheOrderOfTheNodeList) {
  // Names whose bytewise order differs from their order as text, and
  // lists in bytewise order, out of it and with a node named twice.
  const std::vector<std::string> wanted = {"-d", "B", "_c", "a", "a-", "b"};
  struct Case {
    const char* name;
    std::vector<std::string> nodes;
    std::vector<std::string> left;
  };
  // The text order "a", "a-", "B" is not bytewise, as "B" sorts before "a", so it takes the set.
  // The empty list counts as sorted and the walk starts at its end, so every want is removed.
  const std::vector<Case> cases = {
      {"bytewise", {"B", "_c", "a"}, {"-d", "a-", "b"}},
      {"reversed", {"a", "_c", "B"}, {"-d", "a-", "b"}},
      {"in the order of text", {"a", "a-", "B"}, {"-d", "_c", "b"}},
      {"bytewise with a node twice", {"-d", "B", "B", "b"}, {"_c", "a", "a-"}},
      {"out of order with a node twice", {"b", "a-", "b", "-d"}, {"B", "_c", "a"}},
      {"none", {}, {"-d", "B", "_c", "a", "a-", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vorl v(c.nodes);
    // Without a trunk the assigned nodes get no decisions, so the Outcome holds the removals
    // alone.
    v.m.FP.clear();
    for (const std::string& node : wanted) v.want(node, Old);
    ByName<Want> removed;
    for (const std::string& node : c.left) {
      Want gone;
      gone.Removed = true;
      gone.Words = "m is no longer assigned to " + node;
      removed.emplace(node, gone);
    }
    EXPECT_EQ(run(v).Wants, removed);
  }
}

// n3 comes first in the node list, but n2 is bytewise before it and failed too, so the hold names
// n2. n1 is before both, yet it is only applying and has not failed.
TEST(Wants, AFailedVersionIsHeldAtTheBytewiseFirstNodeThatFailed) {
  Vorl v({"n3", "n1", "n2"});
  v.m.Now = platform::clock::Time::Date(2026, 1, 2, 3, 4, 5);
  v.have("n1", FP, "applying", "waits");
  v.have("n3", FP, "running", "failed");
  // The spaces around the detail are there to be trimmed: the hold's words end in "exit 3".
  v.n.Haves["n2"]["m"] = testing::haveOf(FP, "", "failed", "failed", " exit 3 ");
  Outcome out = run(v);
  ASSERT_TRUE(out.Held);
  EXPECT_EQ(out.Held->Node, "n2");
  EXPECT_EQ(out.Held->Words, "health failed, phase failed, seen at 2026-01-02T03:04:05Z: exit 3");
  EXPECT_FALSE(out.Lifted);
  // A hold made in this call already applies to its own decisions, so the nodes get rule 2 rather
  // than the canary's rule 3. None has a want to set back, and a held version puts no node on the
  // neither list.
  for (const char* node : {"n1", "n2", "n3"}) EXPECT_EQ(out.Rules.at(node).Rule, 2) << node;
  EXPECT_TRUE(out.Wants.empty());
  EXPECT_TRUE(out.Neither.empty());

  struct Case {
    std::string name;
    std::function<void(Vorl&)> change;
  };
  // A new hold needs a version that is neither released nor held already, and a failure at FP
  // itself in the running or failed phase. Each case breaks one of these.
  for (const Case& c : std::vector<Case>{
           {"released", [](Vorl& w) { w.m.Released = true; }},
           {"already held", [](Vorl& w) { w.m.Held = true; }},
           {"failed at another fingerprint",
            [](Vorl& w) {
              for (const char* node : {"n2", "n3"}) w.n.Haves[node]["m"].FP = Old;
            }},
           {"failed health while applying",
            [](Vorl& w) {
              for (const char* node : {"n2", "n3"}) w.n.Haves[node]["m"].Phase = "applying";
            }},
       }) {
    SCOPED_TRACE(c.name);
    // The copy shares the composed and allowed maps with v through their pointers, so a case that
    // called compose would change v and the later cases too. These cases touch only the module's
    // flags and the reports, which are copied.
    Vorl w = v;
    c.change(w);
    EXPECT_FALSE(run(w).Held);
  }
}

// A lift needs at least one node in the running or failed phase, and every such node healthy at
// FP. An applying node is passed over, while a failed phase counts against the lift even with
// health ok.
TEST(Wants, AHoldLiftsByItselfOnlyWhenEveryRunningNodeRunsItHealthy) {
  struct Case {
    std::string name;
    std::function<void(Vorl&)> change;
    bool lifted;
  };
  const std::vector<Case> cases = {
      {"the only running node runs it healthy", [](Vorl& v) { v.have("n1", FP); }, true},
      {"a node that does not run yet is not counted",
       [](Vorl& v) { v.have("n1", FP).have("n2", Old, "applying", "waits"); }, true},
      {"no node runs or fails it", [](Vorl&) {}, false},
      {"a node runs another version", [](Vorl& v) { v.have("n1", FP).have("n3", Old); }, false},
      {"a node failed with health ok", [](Vorl& v) { v.have("n1", FP).have("n2", FP, "failed", "ok"); }, false},
      {"kept by the operator",
       [](Vorl& v) {
         v.have("n1", FP);
         v.m.Kept = true;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vorl v;
    v.m.Held = true;
    c.change(v);
    Outcome out = run(v);
    EXPECT_EQ(out.Lifted, c.lifted);
    EXPECT_FALSE(out.Held);
    // Lifted, the wants move on as for a version that is not held.
    EXPECT_EQ(out.Wants.contains("n1"), c.lifted);
  }
}

// Set-back applies to a want at the trunk while the version is held. Kept data is asked about
// first, then a last healthy version, then its composition; the first that stops it leaves the
// want at FP with new words.
TEST(Wants, ANodeThatWantsTheHeldVersionIsSetBack) {
  const std::string heldWords = "m is held at aaaaaaaaaaaa";
  struct Case {
    std::string name;
    std::function<void(Vorl&)> change;
    Want want;
    bool restore;
  };
  // A want that is not set back is a copy of the stored one with other words, so unlike a newly
  // made want it keeps version 1.
  auto kept = [](std::string words) { return testing::wantOf(FP, Vorl::digestFor(FP), std::move(words)); };
  auto keepsData = [](Vorl& v) {
    catalogue::DataItem& item = v.manifest.Data.emplace().Own.emplace_back();
    item.ID = "db";
    item.Class = "valuable";
  };
  const std::vector<Case> cases = {
      {"to the last version it ran healthy", [](Vorl&) {}, heldBack(Old, 2, heldWords), false},
      {"not when it ran nothing else healthy", [](Vorl& v) { v.lastHealthy.clear(); },
       kept("m is held at aaaaaaaaaaaa and n2 ran no other fingerprint healthy to set it back to"), false},
      {"not when the composition of that version is gone", [](Vorl& v) { v.compose("n2", Old, std::nullopt); },
       kept("m is held at aaaaaaaaaaaa, and the composition of m at bbbbbbbbbbbb is gone, so n2 is not set back"),
       false},
      {"a module that keeps data waits for the operator", keepsData,
       kept("m holds data, so it is not set back from aaaaaaaaaaaa: the operator is asked whether to restore it"),
       true},
      {"once the operator says restore it is set back",
       [&](Vorl& v) {
         // The operator's yes opens only the data question; the last healthy version and its
         // composition are still needed for the set-back, and both exist here.
         keepsData(v);
         v.m.Restored = [](std::string_view node) { return node == "n2"; };
       },
       heldBack(Old, 2, heldWords), false},
      {"cached data is not kept",
       [&](Vorl& v) {
         keepsData(v);
         v.manifest.Data->Own[0].Class = "cache";
       },
       heldBack(Old, 2, heldWords), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vorl v;
    v.m.Held = true;
    // Both nodes fail the trunk, so the hold cannot lift by itself. n1 has no want, so n2 alone
    // can be set back or named in Restore.
    v.have("n1", FP, "running", "failed").have("n2", FP, "running", "failed");
    v.want("n2", FP, "was wanted");
    v.lastHealthy["n2"] = Old;
    c.change(v);
    Outcome out = run(v);
    EXPECT_EQ(out.Rules.at("n2"), (Holding{2, heldWords}));
    EXPECT_EQ(out.Wants.at("n2"), c.want);
    EXPECT_EQ(out.Restore, c.restore ? std::vector<std::string>{"n2"} : std::vector<std::string>{});
    EXPECT_FALSE(out.Lifted);
  }
}

// A put decides before the rules do. At "wanted" and "holding" it imposes its own want; at "done"
// and "refused" it has ended and the rules move n2 to the trunk; any other step, the empty one
// included, leaves the stored want alone.
TEST(Wants, APutOwnsItsNodesWantWhileOnItsWay) {
  auto putAt = [](std::string step) {
    delivery::Put p;
    p.V = 1;
    p.FP = Old;
    p.Composed = Vorl::digestFor(Old);
    p.Why = "try it";
    p.Hold = true;
    p.Step = std::move(step);
    return p;
  };
  Want imposed = written(Old, "put: try it");
  imposed.Put = true;
  imposed.Hold = true;
  struct Case {
    std::string step;
    std::optional<Want> want;  // of n2, which wants Old
  };
  for (const Case& c : std::vector<Case>{{"person", std::nullopt},
                                         {"compose", std::nullopt},
                                         {"", std::nullopt},
                                         {"wanted", imposed},
                                         {"holding", imposed},
                                         {"done", written(FP)},
                                         {"refused", written(FP)}}) {
    SCOPED_TRACE(c.step);
    Vorl v;
    v.have("n1", FP).have("n2", Old);
    v.want("n2", Old, "as it was");
    v.m.Puts["n2"] = putAt(c.step);
    Outcome out = run(v);
    auto w = out.Wants.find("n2");
    EXPECT_EQ(w == out.Wants.end() ? std::nullopt : std::optional<Want>(w->second), c.want);
    // No rule is recorded for n2 in any case: a put that owns the want returns before the rules
    // are read, and after an ended put the rules pass, as the canary n1 is healthy.
    EXPECT_FALSE(out.Rules.contains("n2"));
  }

  // The put's want once stored is not written again.
  Vorl v;
  v.m.Puts["n2"] = putAt("holding");
  v.wants["n2"] = imposed;
  // The version is the one field sameWant leaves out, so a stored want at version 1 still equals
  // the one the put imposes again.
  v.wants["n2"].V = 1;
  EXPECT_FALSE(run(v).Wants.contains("n2"));

  // A put of the bus takes the controller's user-list revision of its version.
  v.manifest.Provides.emplace_back().Name = "vorl-bus";
  v.have("n2", Old);
  v.compose("n2", Old, testing::composedAs(testing::digestOf('u'), "neither", "", true));
  Want revised = imposed;
  // Only the composition comes from the revision. The words and the Put and Hold marks stay the
  // put's, or the want would no longer show that the put owns it.
  revised.Composed = testing::digestOf('u');
  EXPECT_EQ(run(v).Wants.at("n2"), revised);
}

// The build is not done, so rule 1 would refuse n2, but the revision is written and returns before
// the rules are read. It keeps the fingerprint at Old and changes the composition alone.
TEST(Wants, TheBusTakesAUserListRevisionBeforeAnyRule) {
  Vorl v;
  v.manifest.Provides.emplace_back().Name = "vorl-bus";
  v.m.Built = false;
  v.have("n2", Old).want("n2", Old);
  v.compose("n2", Old, testing::composedAs(testing::digestOf('u'), "neither", "", true));
  Outcome out = run(v);
  Want w = written(Old);
  w.Composed = testing::digestOf('u');
  EXPECT_EQ(out.Wants, (ByName<Want>{{"n2", w}}));
  EXPECT_EQ(out.Rules.size(), 2u);  // n1 and n3 are held back by the build
}

// The canary n1 does not report, so rule 3 keeps n2 at Old. Even so its want may take a newer
// composition of Old, unless the data is recorded and the operator has not allowed that digest.
TEST(Wants, ALiveWantFollowsTheControllersCompositionUnlessAPersonMustSayYes) {
  const std::string newer = testing::digestOf('f');
  struct Case {
    std::string name;
    bool recorded;
    bool allowed;
    std::string composed;  // of n2's want
    bool record;           // a record ask is raised
  };
  for (const Case& c :
       std::vector<Case>{{"a rolling module moves", false, false, newer, false},
                         {"a recorded module waits for a person", true, false, Vorl::digestFor(Old), true},
                         {"a recorded module the operator said yes to", true, true, newer, false}}) {
    SCOPED_TRACE(c.name);
    // Held back by the canary, n2's live want stays at Old and is recomposed.
    Vorl v;
    v.have("n2", Old).want("n2", Old);
    v.compose("n2", Old, testing::composedAs(newer, "recreates", "a new volume"));
    if (c.recorded) {
      catalogue::DataItem& item = v.manifest.Data.emplace().Own.emplace_back();
      item.ID = "db";
      item.Class = "irreplaceable";
    }
    // The key is the node, a space and the digest, as the Vorl's Allowed looks it up. The yes
    // covers this one composition, not a later one.
    if (c.allowed) v.allowed->insert("n2 " + newer);
    Outcome out = run(v);
    Want w = heldBack(Old, 3, canaryWaits);
    w.Composed = c.composed;
    EXPECT_EQ(out.Wants.at("n2"), w);
    const std::vector<RecordNeed> asks = {{"n2", newer, "recreates", "a new volume"}};
    // While the ask waits the want is still written, with its rule and Newest; only the new
    // composition is left out. A move to the trunk that waits writes no want at all.
    EXPECT_EQ(out.Record, c.record ? asks : std::vector<RecordNeed>{});
  }

  // A removed want is never recomposed, nor given a want while held back.
  Vorl v;
  v.have("n2", Old);
  v.wants["n2"].V = 1;
  // A removed want counts as stored but not live, so the rules treat n2 as a node without one.
  // This Vorl sets no GrantedAt, so n2 cannot adopt Old either.
  v.wants["n2"].Removed = true;
  v.compose("n2", Old, testing::composedAs(newer, "recreates"));
  Outcome out = run(v);
  EXPECT_FALSE(out.Wants.contains("n2"));
  EXPECT_TRUE(out.Neither.contains("n2"));
}

// A node that must wait for a person gets neither a want nor a rule: the rules passed, and the ask
// in Record is the only trace of it.
TEST(Wants, ARecordedModuleAsksBeforeAWantMovesToTheTrunk) {
  Vorl v;
  catalogue::DataItem& item = v.manifest.Data.emplace().Own.emplace_back();
  item.ID = "db";
  item.Class = "irreplaceable";
  v.have("n1", FP).have("n2", Old).want("n2", Old);
  Outcome out = run(v);
  // n1 runs FP under a composition of its own; n3 reports nothing and wants
  // nothing, so it takes its want without a person.
  EXPECT_EQ(out.Wants, (ByName<Want>{{"n3", written(FP)}}));
  const std::vector<RecordNeed> asks = {{"n1", Vorl::digestFor(FP), "recreates", ""},
                                        {"n2", Vorl::digestFor(FP), "recreates", ""}};
  EXPECT_EQ(out.Record, asks);

  // The yes names n2 alone, so n1 would still be asked about; only the want of n2 is compared.
  v.allowed->insert("n2 " + Vorl::digestFor(FP));
  EXPECT_EQ(run(v).Wants.at("n2"), written(FP));

  // A live want at FP whose composition the controller has changed waits
  // for a person too, and keeps what it names.
  Vorl w;
  // The recorded data item is carried over, while the reports, wants, compositions and answers
  // start afresh.
  w.manifest = v.manifest;
  w.have("n1", FP).want("n1", FP, "as it was");
  w.compose("n1", FP, testing::composedAs(testing::digestOf('f'), "moves-data", "moves the volume"));
  out = run(w);
  EXPECT_FALSE(out.Wants.contains("n1"));
  EXPECT_EQ(out.Record, (std::vector<RecordNeed>{{"n1", testing::digestOf('f'), "moves-data", "moves the volume"}}));
}

// The stored want of n2 is never changed between the runs, so the three outcomes come from the
// controller's composition alone: the same, gone, then new.
TEST(Wants, AWantAtTheTrunkKeepsItsBackupAnswerOnlyWhileNothingMoves) {
  Vorl v;
  v.have("n1", FP);
  Want stored = testing::wantOf(FP, Vorl::digestFor(FP), "the backup failed");
  stored.Backup = "again";
  v.wants["n2"] = stored;
  EXPECT_FALSE(run(v).Wants.contains("n2"));

  // The rules fail at FP (the composition is gone): the want keeps only
  // fingerprint and composition.
  v.compose("n2", FP, std::nullopt);
  Outcome out = run(v);
  // The want still names the trunk, so it is rebuilt from its fingerprint and composition. That
  // drops the words and the backup answer, which makes it differ from the stored one, so it is
  // written.
  EXPECT_EQ(out.Wants.at("n2"), written(FP));
  EXPECT_EQ(out.Rules.at("n2").Rule, 7);

  // A new composition at FP drops the answer.
  v.compose("n2", FP, testing::composedAs(testing::digestOf('f'), "recreates"));
  Want moved = written(FP);
  moved.Composed = testing::digestOf('f');
  EXPECT_EQ(run(v).Wants.at("n2"), moved);
}

// A standing want leaves decide early, before anything is asked or compared. That shortcut must
// not pass over a field the rules would clear, so each such field is set here once.
TEST(Wants, ALiveWantAtTheTrunkStandsOnlyWhileNoFieldOfItWouldChange) {
  // Each stored want names the trunk and its composition; only what else it
  // carries differs. A want that stands is not written; any other is made
  // again as the rules make it.
  struct Case {
    const char* name;
    std::function<void(Want&)> differ;
    bool stands;
  };
  const std::vector<Case> cases = {
      {"plain", [](Want&) {}, true},
      {"with an operator's backup answer",
       [](Want& w) {
         w.Backup = "again";
         w.Words = "the backup failed";
       },
       true},
      {"naming a newer fingerprint", [](Want& w) { w.Newest = testing::Other; }, false},
      {"naming a rule", [](Want& w) { w.Rule = 3; }, false},
      {"holding", [](Want& w) { w.Hold = true; }, false},
      {"imposed by a put that is gone", [](Want& w) { w.Put = true; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vorl v;
    v.have("n1", FP);
    for (const char* node : {"n1", "n2", "n3"}) v.want(node, FP);
    c.differ(v.wants["n2"]);
    Outcome out = run(v);
    if (c.stands) {
      EXPECT_TRUE(out.Wants.empty());
    } else {
      EXPECT_EQ(out.Wants, (ByName<Want>{{"n2", written(FP)}}));
    }
  }
}

// ---- the memoised reading against a direct reading of the rules ----------------------

std::string directCanary(std::vector<std::string> nodes, const ByName<bool>& online) {
  // The list is a copy, so sorting it leaves the caller's order alone. With "c", "a", "b" and "a"
  // offline the canary is "b"; a node missing from online counts as offline, and with none online
  // the answer is empty.
  std::sort(nodes.begin(), nodes.end());
  for (const std::string& node : nodes) {
    if (auto it = online.find(node); it != online.end() && it->second) return node;
  }
  return "";
}

// The fingerprint is not looked at: a provider counts at any version as long as it runs with
// health ok.
bool directRunsOK(const Nodes& n, const std::string& node, const std::string& module) {
  const delivery::Have* h = haveOf(n, node, module);
  return h != nullptr && h->Phase == "running" && h->Health == "ok";
}

RuleAnswer directProvided(const std::string& provision, const std::string& node, const Nodes& n) {
  auto it = n.Providers.find(provision);
  // A provision that no module is listed for asks nothing of the node and passes.
  if (it == n.Providers.end() || it->second.empty()) return {true, 0, ""};
  std::vector<std::string> names;
  for (const auto& [name, nodes] : it->second) names.push_back(name);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::vector<std::string>& nodes = it->second.at(name);
    // A provider placed on the node itself is judged there, even if it is healthy elsewhere; one
    // that is not is judged at its own canary. One healthy provider is enough, so the order of the
    // names does not change the answer.
    std::string place =
        std::find(nodes.begin(), nodes.end(), node) != nodes.end() ? node : directCanary(nodes, n.Online);
    if (!place.empty() && directRunsOK(n, place, name)) return {true, 0, ""};
  }
  return {false, 5, "no provider of " + provision + " runs healthy on " + node + " or at its canary"};
}

RuleAnswer directHolds(const Module& m, const std::string& node, const Nodes& n, bool ordering) {
  const std::string fp = std::string(shortFP(m.FP));
  // The first rule that fails gives the answer, so the order of these checks is part of what is
  // compared. Without ordering, rules 3 and 5 are left out and the others stay.
  if (!m.Built) return {false, 1, "the build of m at " + fp + " is not done"};
  if (m.Held) return {false, 2, "m is held at " + fp};
  if (ordering) {
    std::string canary = directCanary(m.Nodes, n.Online);
    if (canary.empty()) return {false, 3, "none of the nodes of m is online, so it has no canary"};
    const delivery::Have* h = haveOf(n, canary, m.Name);
    // With no canary even the first node is refused above; here the canary passes without being
    // healthy, so that it can be the first to take the version.
    if (node != canary && !(h != nullptr && healthy(*h, m.FP))) {
      return {false, 3, "the canary " + canary + " does not run " + fp + " healthy yet"};
    }
    for (const std::string& provision : m.manifest().Requires) {
      if (RuleAnswer a = directProvided(provision, node, n); !a.OK) return a;
    }
  }
  if (!m.Granted) return {false, 6, "the controller has not issued the credential of m for " + fp};
  if (m.GrantedOn && !m.GrantedOn(node)) {
    return {false, 6, "the controller has not issued the credential of m on " + node + " for " + fp};
  }
  if (!m.Composed || !m.Composed(node, m.FP)) {
    return {false, 7, "the controller has not composed m for " + node + " at " + fp};
  }
  return {true, 0, ""};
}

TEST(Reading, GivesWhatADirectReadingOfTheRulesGivesOnRandomVorls) {
  // The seed is fixed, so a failing round number leads back to the same Vorl when the test is run
  // again.
  std::mt19937 rng(20);
  auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
  const std::vector<std::string> pool = {"a", "b", "c", "d", "e", "f"};
  const std::vector<std::string> fps = {FP, Old};
  // "running" and "ok" stand twice so that half the draws give them; otherwise few Vorls would
  // have a healthy canary and get past the order rules.
  const std::vector<std::string> phases = {"running", "running", "failed", "applying"};
  const std::vector<std::string> healths = {"ok", "ok", "failed", "waits"};
  auto someNodes = [&] {
    std::vector<std::string> nodes;
    for (const std::string& node : pool) {
      if (chance(50)) nodes.push_back(node);
    }
    // Half the lists in bytewise order, as the passes give them, half not.
    if (chance(50)) std::shuffle(nodes.begin(), nodes.end(), rng);
    return nodes;
  };
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    Vorl v(someNodes());
    v.m.Built = chance(90);
    v.m.Held = chance(10);
    // Kept is drawn only for a held version and Released only for one that is not, so the flags do
    // not contradict each other.
    v.m.Kept = v.m.Held && chance(30);
    v.m.Released = !v.m.Held && chance(10);
    v.m.Granted = chance(90);
    if (chance(30)) {
      std::string denied = pool[rng() % pool.size()];
      v.m.GrantedOn = [denied](std::string_view node) { return node != denied; };
    }
    // Nodes that run Old may adopt it, which takes them out of Rules although a direct reading
    // would refuse them.
    v.m.GrantedAt = [](std::string_view fp) { return fp == Old; };
    for (const std::string& node : pool) {
      v.n.Online[node] = chance(70);
      for (const char* module : {"m", "p", "q"}) {
        if (chance(60)) {
          v.have(node, fps[rng() % 2], phases[rng() % phases.size()], healths[rng() % healths.size()], module);
        }
      }
      if (chance(15)) v.compose(node, FP, std::nullopt);
    }
    for (const char* provision : {"x", "y"}) {
      for (const char* provider : {"p", "q"}) {
        if (chance(60)) v.n.Providers[provision][provider] = someNodes();
      }
    }
    // "z" never has a provider listed, so requiring it must pass, and "x" may be required twice,
    // which asks the same reading for one provision again.
    for (const char* provision : {"x", "y", "z", "x"}) {
      if (chance(40)) v.manifest.Requires.push_back(provision);
    }
    const Module& m = v.module();

    // One reading asked about every node, in both orderings, as Wants asks it.
    Reading r(m, v.n);
    for (const std::string& node : m.Nodes) {
      // Both orderings are asked of one reading, so an answer remembered for one node or ordering
      // and wrongly given for another would show here.
      for (bool ordering : {true, false}) {
        EXPECT_EQ(r.holds(node, ordering), directHolds(m, node, v.n, ordering)) << node << " " << ordering;
      }
    }
    EXPECT_EQ(r.canary(), directCanary(m.Nodes, v.n.Online));

    // Wants reports the rule a direct reading gives for every node it holds
    // back, read with the hold as this call leaves it (made, lifted or kept).
    Outcome out = Wants(m, v.n, v.wants, v.lastHealthy);
    Module mm = m;
    mm.Held = out.Held.has_value() || (m.Held && !out.Lifted);
    for (const auto& [node, holding] : out.Rules) {
      RuleAnswer direct = directHolds(mm, node, v.n, true);
      const delivery::Have* h = haveOf(v.n, node, "m");
      // Wants reads the rules again without the order for a node that already runs FP, so the
      // direct reading does the same before the two are compared.
      if ((direct.Rule == 3 || direct.Rule == 5) && h != nullptr && runs(*h) && h->FP == FP) {
        direct = directHolds(mm, node, v.n, false);
      }
      EXPECT_EQ(holding, (Holding{direct.Rule, direct.Words})) << node;
    }
  }
}

}  // namespace
}  // namespace vorl::assign
