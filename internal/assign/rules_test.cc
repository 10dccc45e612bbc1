/*
 * Checks the rule table, the canary, the provider test, the texts and the two judgements of a
 * move. Most tests are tables whose rows run in a loop, and the larger ones build a fresh Vorl for
 * each row, so no change leaks into the next. The rule cases start from rolledOut, where every
 * rule passes, and break one or two facts to see which rule answers first. Expected rule numbers
 * and texts are written out as literals, so rewording a message in the rules means changing it
 * here too.
 */
#include "internal/assign/rules.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "internal/assign/test_util.h"

namespace vorl::assign {
namespace {

using testing::FP;
using testing::Old;
using testing::Vorl;

// n1 is the canary and runs FP healthy; "m" requires "db", offered by "pg",
// which runs healthy on n1, its only node.
Vorl rolledOut() {
  // The starting point has to pass every rule, so that a failure in a case comes from that case's
  // change alone. The report of pg carries a fingerprint other than FP, which the provider test
  // must ignore.
  Vorl v;
  v.have("n1", FP);
  v.manifest.Requires = {"db"};
  v.n.Providers["db"]["pg"] = {"n1"};
  v.have("n1", "src2:" + std::string(64, '9'), "running", "ok", "pg");
  return v;
}

// Each row compares the whole answer: the flag, the rule number and the exact words. Where a row
// breaks two rules, the expected number shows which is tested first.
TEST(Holds, FirstFailingRuleAnswersWithItsWords) {
  struct Case {
    std::string name;
    std::function<void(Vorl&)> change;
    std::string node;
    RuleAnswer want;
  };
  const std::vector<Case> cases = {
      {"every rule passes", [](Vorl&) {}, "n2", RuleAnswer{true, 0, ""}},
      {"the build comes before the hold",
       [](Vorl& v) {
         // Both the build and the hold would refuse here; rule 1 in the answer proves that the
         // build is tested first.
         v.m.Built = false;
         v.m.Held = true;
       },
       "n2", RuleAnswer{false, 1, "the build of m at aaaaaaaaaaaa is not done"}},
      {"held", [](Vorl& v) { v.m.Held = true; }, "n1", RuleAnswer{false, 2, "m is held at aaaaaaaaaaaa"}},
      {"no node online",
       [](Vorl& v) {
         // With every node offline there is no canary to compare with, so even n1, the usual
         // canary, is refused.
         for (auto& [node, on] : v.n.Online) on = false;
       },
       "n1", RuleAnswer{false, 3, "none of the nodes of m is online, so it has no canary"}},
      {"the canary does not run it yet", [](Vorl& v) { v.have("n1", FP, "applying", "waits"); }, "n2",
       RuleAnswer{false, 3, "the canary n1 does not run aaaaaaaaaaaa healthy yet"}},
      {"the canary runs another fingerprint healthy", [](Vorl& v) { v.have("n1", Old); }, "n3",
       RuleAnswer{false, 3, "the canary n1 does not run aaaaaaaaaaaa healthy yet"}},
      {"the canary itself passes the canary test", [](Vorl& v) { v.have("n1", Old); }, "n1", RuleAnswer{true, 0, ""}},
      {"the canary is the bytewise first online node",
       [](Vorl& v) {
         // With n1 offline the role passes to n2, whose failed report holds n3 back. The healthy
         // report that n1 left behind no longer counts.
         v.offline("n1");
         v.have("n2", FP, "failed", "failed");
       },
       "n3", RuleAnswer{false, 3, "the canary n2 does not run aaaaaaaaaaaa healthy yet"}},
      {"a provision nobody offers holds nothing back", [](Vorl& v) { v.manifest.Requires = {"nobody", "db"}; }, "n3",
       RuleAnswer{true, 0, ""}},
      {"a provider's canary answers for a node that does not run it", [](Vorl&) {}, "n3", RuleAnswer{true, 0, ""}},
      {"a node that is the provider's looks only at itself",
       [](Vorl& v) { v.n.Providers["db"]["pg"] = {"n1", "n2", "n3"}; }, "n3",
       RuleAnswer{false, 5, "no provider of db runs healthy on n3 or at its canary"}},
      {"a provider on offline nodes has no canary",
       [](Vorl& v) {
         // The report of n8 is healthy, but neither listed node is online, so pg has no canary. As
         // n2 is not on the list, its own report is not looked at either.
         v.n.Providers["db"]["pg"] = {"n8", "n9"};
         v.have("n8", FP, "running", "ok", "pg");
       },
       "n2", RuleAnswer{false, 5, "no provider of db runs healthy on n2 or at its canary"}},
      {"a provider listed with no nodes never answers", [](Vorl& v) { v.n.Providers["db"] = {{"pg", {}}}; }, "n2",
       RuleAnswer{false, 5, "no provider of db runs healthy on n2 or at its canary"}},
      {"any provider in bytewise order may answer",
       [](Vorl& v) {
         // The providers are tried as aa, pg, zz. The first two list no nodes and cannot answer;
         // n3 is on the list of zz and its own healthy report passes.
         v.n.Providers["db"]["aa"] = {};
         v.n.Providers["db"]["zz"] = {"n3"};
         v.n.Providers["db"]["pg"] = {};
         v.have("n3", FP, "running", "ok", "zz");
       },
       "n3", RuleAnswer{true, 0, ""}},
      {"the provider's fingerprint is not compared, its health is",
       [](Vorl& v) { v.have("n1", FP, "running", "waits", "pg"); }, "n2",
       RuleAnswer{false, 5, "no provider of db runs healthy on n2 or at its canary"}},
      {"an optional requirement is tested like the others",
       [](Vorl& v) {
         // The db requirement passes first, so the words name cache. Marking cache as optional
         // changes nothing, because the rule table reads only Requires.
         v.manifest.Requires = {"db", "cache"};
         v.manifest.OptionalRequires = {{"cache", true}};
         v.n.Providers["cache"]["redis"] = {"n9"};
       },
       "n2", RuleAnswer{false, 5, "no provider of cache runs healthy on n2 or at its canary"}},
      {"the canary test comes before the providers",
       [](Vorl& v) {
         // The canary test and the provider test would both fail; rule 3 in the answer fixes their
         // order.
         v.have("n1", Old);
         v.n.Providers["db"]["pg"] = {};
       },
       "n2", RuleAnswer{false, 3, "the canary n1 does not run aaaaaaaaaaaa healthy yet"}},
      {"no credential", [](Vorl& v) { v.m.Granted = false; }, "n2",
       RuleAnswer{false, 6, "the controller has not issued the credential of m for aaaaaaaaaaaa"}},
      {"a credential that does not cover the node",
       [](Vorl& v) { v.m.GrantedOn = [](std::string_view node) { return node != "n2"; }; }, "n2",
       RuleAnswer{false, 6, "the controller has not issued the credential of m on n2 for aaaaaaaaaaaa"}},
      {"not composed for the node", [](Vorl& v) { v.compose("n2", FP, std::nullopt); }, "n2",
       RuleAnswer{false, 7, "the controller has not composed m for n2 at aaaaaaaaaaaa"}},
      {"no composition function at all", [](Vorl& v) { v.m.Composed = nullptr; }, "n1",
       RuleAnswer{false, 7, "the controller has not composed m for n1 at aaaaaaaaaaaa"}},
      {"an old-form fingerprint is shown whole",
       [](Vorl& v) {
         // This value lacks the new form's prefix, so the words show it uncut instead of as 12
         // digits.
         v.m.FP = "src1:1234567890abcdef";
         v.m.Built = false;
       },
       "n1", RuleAnswer{false, 1, "the build of m at src1:1234567890abcdef is not done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vorl v = rolledOut();
    // The change must come before Holds, since the Reading built there takes the canary from the
    // state it finds.
    c.change(v);
    EXPECT_EQ(Holds(v.module(), c.node, v.n), c.want);
  }
}

TEST(Holds, WithoutOrderingSkipsOnlyTheCanaryAndProviders) {
  // The old fingerprint on n1 breaks the canary test and the empty list breaks the provider test,
  // so a pass shows that both were skipped.
  Vorl v = rolledOut();
  v.have("n1", Old);
  v.n.Providers["db"]["pg"] = {};
  EXPECT_EQ(holds(v.module(), "n2", v.n, false), (RuleAnswer{true, 0, ""}));
  v.m.Held = true;
  EXPECT_EQ(holds(v.module(), "n2", v.n, false).Rule, 2);
  // The hold has to be taken back first, or rule 2 would answer before rule 7 is reached.
  v.m.Held = false;
  v.compose("n2", FP, std::nullopt);
  EXPECT_EQ(holds(v.module(), "n2", v.n, false).Rule, 7);
}

TEST(Canary, IsTheBytewiseFirstOnlineNodeAndLeavesTheListAlone) {
  // The capital "B" sorts before "b" bytewise, which tells this order from one that ignores case.
  // The name "x" is left out on purpose in this map, so a row can ask about an unknown node.
  const ByName<bool> online = {{"b", true}, {"a", false}, {"c", true}, {"B", true}};
  struct Case {
    std::vector<std::string> nodes;
    std::string want;
  };
  // In the first row c is taken, b replaces it and a is smaller but offline, so b wins. In the
  // third, a is offline and x unknown, which gives the empty string. The last row repeats a name.
  for (const Case& c : std::vector<Case>{
           {{"c", "b", "a"}, "b"}, {{"c", "B", "b"}, "B"}, {{"a", "x"}, ""}, {{}, ""}, {{"c", "c"}, "c"}}) {
    std::vector<std::string> nodes = c.nodes;
    EXPECT_EQ(Canary(nodes, online), c.want);
    // The list must keep its order, as callers pass their own.
    EXPECT_EQ(nodes, c.nodes);
  }
}

TEST(ProvidedHealthy, NeedsNoModule) {
  Nodes n;
  n.Online = {{"n1", true}};
  n.Providers["db"]["pg"] = {"n1"};
  // No provider is listed for "nothing", so the answer is a pass and not a refusal.
  EXPECT_TRUE(providedHealthy("nothing", "n2", n).OK);
  EXPECT_EQ(providedHealthy("db", "n2", n).Words, "no provider of db runs healthy on n2 or at its canary");
  // The report has an empty fingerprint, yet it is enough because only phase and health count. As
  // n2 is not on the list of pg, the canary n1 answers for it, and the new Reading in each call
  // sees the added report.
  n.Haves["n1"]["pg"] = testing::haveOf("", "", "running", "ok");
  EXPECT_TRUE(providedHealthy("db", "n2", n).OK);
}

TEST(ShortFP, ShowsTwelveDigitsOfTheNewFormOnly) {
  const std::string hex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  struct Case {
    std::string fp, want;
  };
  // Only the first row has the full new form. The others miss it by another prefix, one digit too
  // few, upper-case digits or no text at all, and come back whole.
  for (const Case& c : std::vector<Case>{{"src2:" + hex, "0123456789ab"},
                                         {"src1:" + hex, "src1:" + hex},
                                         {"src2:" + hex.substr(0, 63), "src2:" + hex.substr(0, 63)},
                                         {"src2:" + std::string(64, 'A'), "src2:" + std::string(64, 'A')},
                                         {"sha256:" + hex, "sha256:" + hex},
                                         {"", ""}}) {
    EXPECT_EQ(shortFP(c.fp), c.want) << c.fp;
  }
}

TEST(HeldWords, GiveHealthPhaseTimeAndTheNodesDetail) {
  // The zone offset checks the conversion to UTC: the expected text still reads 05:06:07Z. The
  // part below a second does not appear in it.
  const auto at = platform::clock::Time::Date(2026, 3, 4, 5, 6, 7, 890).In(3600);
  struct Case {
    std::string detail;
    platform::clock::Time at;
    std::string want;
  };
  // The rows pair a detail with a set or a zero time. White space alone counts as no detail, and
  // white space around a real detail is cut off.
  for (const Case& c : std::vector<Case>{
           {"probe refused", at, "health failed, phase running, seen at 2026-03-04T05:06:07Z: probe refused"},
           {"  \t ", at, "health failed, phase running, seen at 2026-03-04T05:06:07Z: the node gave no words"},
           {"  trimmed \n", {}, "health failed, phase running: trimmed"},
           {"", {}, "health failed, phase running: the node gave no words"}}) {
    delivery::Have h = testing::haveOf(FP, "", "running", "failed", c.detail);
    EXPECT_EQ(HeldWords(h, c.at), c.want);
  }
  EXPECT_EQ(LiftedWords("m", FP),
            "every node that runs m runs aaaaaaaaaaaa healthy, so the assigner lifted its hold by itself");
}

catalogue::Manifest busManifest() {
  catalogue::Manifest m;
  m.Module = "m";
  // The provided name is what makes ProvidesBus answer true; the bus rows below depend on it.
  m.Provides.emplace_back().Name = "vorl-bus";
  return m;
}

// The data class decides the policy that the manifest derives. With "irreplaceable" the policy is
// "record", which the rows for a recorded module rely on.
catalogue::Manifest dataManifest(std::string dataClass) {
  catalogue::Manifest m;
  m.Module = "m";
  catalogue::DataItem& item = m.Data.emplace().Own.emplace_back();
  item.ID = "records";
  item.Class = std::move(dataClass);
  return m;
}

TEST(MustAsk, DecidesWhetherAMoveWritesWaitsOrNeedsAPerson) {
  using delivery::ComposedDigest;
  using delivery::Want;
  const std::string next = testing::digestOf('d');
  struct Case {
    std::string name;
    catalogue::Manifest manifest;
    Want before;
    bool had, ran;
    std::string running;
    bool noComposition;
    ComposedDigest d;
    bool allowed;
    bool need, wait;
  };
  const Want atOld = testing::wantOf(Old, testing::digestOf('b'));
  // This want already names both the fingerprint and the digest that the test moves to, so there
  // is nothing left to do.
  const Want atFP = testing::wantOf(FP, next);
  Want removed;
  removed.V = 1;
  removed.Removed = true;
  const ComposedDigest recreates = testing::composedAs(next, "recreates", "new volume");
  const ComposedDigest unchanged = testing::composedAs(next, "unchanged");
  const ComposedDigest neither = testing::composedAs(next, "neither");
  // The same move as recreates, except that the composition names its own policy; the next one
  // differs from it only in that policy.
  const ComposedDigest rollsItself = testing::composedAs(next, "recreates", "new volume", false, "roll");
  const ComposedDigest recordsItself = testing::composedAs(next, "recreates", "new volume", false, "record");
  catalogue::Manifest plain;
  plain.Module = "m";
  // The last three values of a row are allowed, need and wait. A bus whose want is at Old while it
  // runs FP gives need false and wait true: the want decides the previous fingerprint, and only a
  // put moves it. A bus already at FP gets past that test, and its recreating composition then
  // asks a person, so both are true.
  const std::vector<Case> cases = {
      {"nothing wanted, nothing reported", busManifest(), {}, false, false, "", true, recreates, false, false, false},
      {"a removed want", busManifest(), removed, true, true, Old, false, recreates, false, false, false},
      {"the want names this very composition", busManifest(), atFP, true, true, Old, false, recreates, false, false,
       false},
      {"the bus runs FP unnamed and the move is unchanged",
       busManifest(),
       {},
       false,
       true,
       FP,
       true,
       unchanged,
       false,
       false,
       false},
      {"the bus runs another fingerprint", busManifest(), {}, false, true, Old, true, unchanged, false, false, true},
      {"the bus's live want is at another fingerprint", busManifest(), atOld, true, true, FP, true, unchanged, false,
       false, true},
      {"the bus at its own fingerprint still asks a person",
       busManifest(),
       {},
       false,
       true,
       FP,
       false,
       recreates,
       false,
       true,
       true},
      {"a rolling module", plain, atOld, true, true, Old, false, recreates, false, false, false},
      {"a recorded module's move judged neither", dataManifest("irreplaceable"), atOld, true, true, Old, false, neither,
       false, false, false},
      {"a recorded module's move judged unchanged", dataManifest("irreplaceable"), atOld, true, true, Old, false,
       unchanged, false, false, false},
      {"a recorded module's move that recreates", dataManifest("irreplaceable"), atOld, true, true, Old, false,
       recreates, false, true, true},
      {"the composition's own policy comes first", dataManifest("irreplaceable"), atOld, true, true, Old, false,
       rollsItself, false, false, false},
      {"the composition's own record policy", plain, atOld, true, true, Old, false, recordsItself, false, true, true},
      {"the operator already said yes", dataManifest("irreplaceable"), atOld, true, true, Old, false, recreates, true,
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vorl v;
    v.manifest = c.manifest;
    // The key joins the node and the digest with a space, so the permission covers this
    // composition on n2 and no other.
    if (c.allowed) v.allowed->insert("n2 " + next);
    Reading r(v.module(), v.n);
    MoveCheck got = r.mustAsk(FP, "n2", c.before, c.had, c.ran, c.running, c.noComposition, c.d);
    EXPECT_EQ(got.Wait, c.wait);
    // An assertion is used because the next step dereferences Need, which must not happen when it
    // is empty.
    ASSERT_EQ(got.Need.has_value(), c.need);
    if (c.need) {
      EXPECT_EQ(*got.Need, (RecordNeed{"n2", next, "recreates", c.d.Words}));
    }
  }
}

TEST(UserListRevision, OnlyTheBusAtTheFingerprintItRuns) {
  using delivery::ComposedDigest;
  using delivery::Want;
  const std::string users = testing::digestOf('u');
  // The flag at the end marks a change of the user list alone; without it the revision is refused
  // whatever the judgement says.
  const ComposedDigest onlyUsers = testing::composedAs(users, "neither", "", true);
  // This want has the digest that the composition will have, so its backup answer and words should
  // carry over. The next one differs in the digest and should lose both.
  Want liveAtOld = testing::wantOf(Old, users, "kept");
  liveAtOld.Backup = "skip";
  Want otherComposition = testing::wantOf(Old, testing::digestOf('b'), "kept");
  otherComposition.Backup = "skip";
  Want removed;
  removed.V = 1;
  removed.Removed = true;
  // A revision is built as a new Want and leaves V unset, so the expected value has to clear the V
  // that wantOf gives.
  auto bare = [](std::string fp, std::string composed) {
    Want w = testing::wantOf(std::move(fp), std::move(composed));
    w.V = 0;
    return w;
  };
  Want keptAnswer = bare(Old, users);
  keptAnswer.Backup = "skip";
  keptAnswer.Words = "kept";
  struct Case {
    std::string name;
    bool bus;
    std::string running;  // "" reports nothing
    ComposedDigest d;
    Want before;
    bool had;
    std::optional<Want> want;
  };
  // The first five rows each fail one condition and expect nothing. The last three expect a want
  // at Old, the fingerprint the node runs, and differ in whether there was a want before and
  // whether its digest matches.
  const std::vector<Case> cases = {
      {"not the bus", false, Old, onlyUsers, {}, false, std::nullopt},
      {"nothing reported", true, "", onlyUsers, {}, false, std::nullopt},
      {"a full change", true, Old, testing::composedAs(users, "recreates"), {}, false, std::nullopt},
      {"the live want is at another fingerprint", true, Old, onlyUsers, testing::wantOf(FP, users), true, std::nullopt},
      {"the want is removed", true, Old, onlyUsers, removed, true, std::nullopt},
      {"no want yet", true, Old, onlyUsers, {}, false, bare(Old, users)},
      {"the same composition keeps the backup answer and words", true, Old, onlyUsers, liveAtOld, true, keptAnswer},
      {"a new composition drops them", true, Old, onlyUsers, otherComposition, true, bare(Old, users)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vorl v;
    if (c.bus) v.manifest = busManifest();
    if (!c.running.empty()) v.have("n1", c.running);
    // The composition is stored at Old even when nothing is reported, so that row fails for the
    // lack of a report and not for the lack of a composition.
    v.compose("n1", Old, c.d);
    Reading r(v.module(), v.n);
    EXPECT_EQ(r.userListRevision("n1", c.before, c.had), c.want);
  }
}

}  // namespace
}  // namespace vorl::assign
