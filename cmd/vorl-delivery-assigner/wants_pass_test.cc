// The wants step over a mirror of encoded records: what it writes, what it
// says on the operator channel and that a pass after it finds nothing to do.
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "cmd/vorl-delivery-assigner/buckets.h"
#include "cmd/vorl-delivery-assigner/wants_test_util.h"
#include "internal/assign/rules.h"

namespace vorl::assigner {
namespace {

using testing::digestOf;
using testing::fpOf;
using testing::Vorl;
using Keys = std::vector<std::string>;

// Takes its list by value, so the caller's order stays untouched. Comparing two sorted lists
// ignores order but still counts duplicates and extra keys.
Keys sorted(Keys k) {
  std::sort(k.begin(), k.end());
  return k;
}
// Checks for a subset: extra keys in have are ignored, and a key listed twice in want needs to be
// there only once. Use it where a pass may rightly write more than the test names; compare sorted
// lists where the writes must match exactly.
bool holdsAll(const Keys& have, const Keys& want) {
  for (const std::string& k : want) {
    if (std::find(have.begin(), have.end(), k) == have.end()) return false;
  }
  return true;
}

const std::string FP = fpOf('a');
const std::string Old = fpOf('b');
// The fingerprint FP without its "src2:" prefix. The held and hold keys carry only this hex part,
// so "held.m." + Hex is the held record of m at FP.
const std::string Hex = std::string(64, 'a');

// The condition key of m held at FP. The kit's conditions.said stores it with a state appended,
// such as ".raised" or ".lifted", which the tests below look up.
std::string heldCond() { return "vorl-delivery-assigner.held.m." + Hex; }

TEST(WantsPass, APlainWantIsWrittenOnceAndAFailedWriteIsMadeAgain) {
  Vorl v;
  v.ready("m", FP, {"n1"});
  // The sink compares the bare key, whatever the bucket, and refuses before it records. A refused
  // write therefore leaves nothing in writtenKeys().
  v.failing.insert("want.n1.m");
  v.wants();
  EXPECT_TRUE(v.writtenKeys().empty());
  EXPECT_TRUE(v.logged("vorl-delivery-assigner_wants want.n1.m could not be written: the bus refused it"))
      << v.allLogs();

  v.failing.clear();
  // Empties only the recorded writes, conditions and logs. The mirror and the passer's own state
  // stay, so the next wants() is a later pass of the same process, not a fresh start.
  v.forget();
  v.wants();
  ASSERT_EQ(v.writtenKeys(), (Keys{"put want.n1.m"}));
  EXPECT_EQ(*v.writes[0].value, R"({"v":1,"fp":")" + FP + R"(","composed":")" + digestOf('d') + R"("})");
  EXPECT_EQ(*v.world.Value(kWantsBucket, "want.n1.m"), *v.writes[0].value) << "the write is in the mirror at once";

  v.forget();
  v.wants();
  EXPECT_TRUE(v.writtenKeys().empty()) << "the pass after finds nothing to change";
  EXPECT_TRUE(v.saidKeys().empty());
}

TEST(WantsPass, TheCanaryComesFirstAndTheOthersFollowItsHealthyHave) {
  Vorl v;
  // n2 is assigned first and n1 still gets the first want, so the order of assignment does not
  // choose the canary.
  v.ready("m", FP, {"n2", "n1"});
  v.wants();
  EXPECT_TRUE(v.want("n1", "m"));
  EXPECT_FALSE(v.want("n2", "m")) << "held back until the canary runs it healthy";

  // The defaults of have() are health "ok" and phase "running", which is the healthy report that
  // n2 waits for.
  v.have("n1", "m", FP);
  v.forget();
  v.wants();
  EXPECT_EQ(v.writtenKeys(), (Keys{"put want.n2.m"}));
  ASSERT_TRUE(v.want("n2", "m"));
  EXPECT_EQ(v.want("n2", "m")->FP, FP);
}

TEST(WantsPass, AFailedVersionIsHeldAskedAndRaisedOnceThenLiftedWhenItRunsHealthy) {
  Vorl v;
  v.ready("m", FP, {"n1"});
  v.wants();
  v.have("n1", "m", FP, "failed", "running", "it crashed");
  v.forget();
  v.wants();

  const std::string heldKey = "held.m." + Hex, askKey = "hold.m." + Hex;
  // Exactly three writes, in whatever order. The want is among them although its fingerprint
  // stays, because its words now say that n1 has nothing to be set back to.
  EXPECT_EQ(sorted(v.writtenKeys()), sorted(Keys{"put " + heldKey, "put " + askKey, "put want.n1.m"}));
  Result<sdk::delivery::Held> held = sdk::delivery::DecodeHeld(*v.world.Value(kWantsBucket, heldKey));
  ASSERT_TRUE(held) << held.error().Text();
  EXPECT_EQ(held->Node, "n1");
  EXPECT_TRUE(held->Words.ends_with(": it crashed")) << held->Words;

  std::optional<sdk::delivery::AssignerAsk> ask = v.storedAsk(askKey);
  ASSERT_TRUE(ask);
  // Asking is in whole seconds while the clock is read in milliseconds, hence the division.
  EXPECT_EQ(ask->Asking, v.at.UnixMilli() / 1000) << "asked at the passer's clock";
  // Operator texts shorten the fingerprint to the first 12 digits of its hex part, without the
  // "src2:" prefix.
  EXPECT_EQ(ask->Ask.Headline, "m is held at aaaaaaaaaaaa");
  EXPECT_NE(ask->Ask.Explanation.find("failed on n1 at aaaaaaaaaaaa (" + held->Words + ")"), std::string::npos)
      << ask->Ask.Explanation;

  // ASSERT rather than EXPECT, because said[0] is read next and would be out of range if nothing
  // had been said.
  ASSERT_EQ(v.saidKeys(), (Keys{"raised " + heldCond()}));
  EXPECT_TRUE(v.said[0].Explanation.starts_with("Nothing for you to do. ")) << "nobody keeps data here";
  EXPECT_TRUE(v.kit().conditions.said.contains(heldCond() + ".raised"));
  EXPECT_EQ(v.want("n1", "m")->Words,
            "m is held at aaaaaaaaaaaa and n1 ran no other fingerprint healthy to set it back to");

  v.forget();
  v.wants();
  EXPECT_TRUE(v.writtenKeys().empty()) << "the ask is not rewritten and the want stands";
  EXPECT_TRUE(v.saidKeys().empty()) << "the condition is said once";

  // The same fingerprint now reports healthy. With no answer stored for the ask, that report alone
  // lifts the hold.
  v.have("n1", "m", FP);
  v.forget();
  v.wants();
  // Only the two deletes are required here, since the pass may also write the want again.
  EXPECT_TRUE(holdsAll(v.writtenKeys(), Keys{"delete " + heldKey, "delete " + askKey}));
  ASSERT_EQ(v.saidKeys(), (Keys{"cleared " + heldCond()}));
  EXPECT_EQ(v.said[0].Resolved, assign::LiftedWords("m", FP) + ".");
  EXPECT_TRUE(v.logged(assign::LiftedWords("m", FP))) << v.allLogs();
  EXPECT_FALSE(v.world.Has(kWantsBucket, heldKey));
  EXPECT_FALSE(v.world.Has(kAsksBucket, askKey));
  // The mark changes from raised to lifted. If the raised mark stayed, the new failure further
  // down would look as if it had been said already.
  EXPECT_TRUE(v.kit().conditions.said.contains(heldCond() + ".lifted"));
  EXPECT_FALSE(v.kit().conditions.said.contains(heldCond() + ".raised"));

  v.forget();
  v.wants();
  EXPECT_TRUE(v.writtenKeys().empty());
  EXPECT_TRUE(v.saidKeys().empty());

  // A new failure of the same version is a new hold: a new ask id, and the
  // condition is raised again.
  v.at = v.at.Add(platform::clock::Second);
  // Asking counts whole seconds, so the clock was moved by a full second to give this hold a
  // different asking time from the first.
  v.have("n1", "m", FP, "failed", "running", "again");
  v.forget();
  v.wants();
  std::optional<sdk::delivery::AssignerAsk> again = v.storedAsk(askKey);
  ASSERT_TRUE(again);
  EXPECT_NE(again->Ask.ID, ask->Ask.ID);
  EXPECT_EQ(v.saidKeys(), (Keys{"raised " + heldCond()}));
}

TEST(WantsPass, AWantedVersionIsSetBackToTheLastHealthyOne) {
  Vorl v;
  v.ready("m", FP, {"n1"});
  // Old gets digest 'c' while ready() gave FP digest 'd'. The check on Composed below can then
  // tell whether the composition moved back together with the fingerprint.
  v.composed("n1", "m", Old, digestOf('c'));
  v.have("n1", "m", Old);  // ran healthy before
  v.wants();
  ASSERT_EQ(v.want("n1", "m")->FP, FP);
  // A node has one have record per module, so this replaces the healthy report of Old. Only the
  // first wants() ran while that report stood in the bucket.
  v.have("n1", "m", FP, "failed");
  v.forget();
  v.wants();
  std::optional<sdk::delivery::Want> back = v.want("n1", "m");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->FP, Old);
  EXPECT_EQ(back->Composed, digestOf('c'));
  // Newest still names the failed version, so the want shows both what n1 should run now and what
  // it was set back from.
  EXPECT_EQ(back->Newest, FP);
  EXPECT_EQ(back->Rule, sdk::delivery::RuleNotHeld);
}

TEST(WantsPass, ADataKeepingModuleIsNotSetBackUntilTheOperatorSaysRestore) {
  for (bool heldWriteFails : {false, true}) {
    SCOPED_TRACE(heldWriteFails ? "the held record could not be written" : "the held record was written");
    Vorl v;
    const std::string digest(64, 'c');
    // The manifest has to be in the mirror's cache before the pass, because no bucket is bound
    // here from which it could be fetched.
    ASSERT_EQ(
        v.manifest(digest, "m",
                   R"({"module":"m","data":{"own":[{"id":"db","path":"${dir:data}/db","class":"rebuildable"}]}})"),
        "");
    v.ready("m", FP, {"n1"});
    // Must come after ready(), which stores a module record without a manifest under the same key.
    // In the other order the digest would be overwritten and m would not count as keeping data.
    v.module("m", FP, digest);
    v.composed("n1", "m", Old, digestOf('c'));
    v.have("n1", "m", Old);
    v.wants();
    ASSERT_EQ(v.want("n1", "m")->FP, FP);

    // Refuses only the held record. The restore ask has a key of its own, so it must still reach
    // the operator.
    if (heldWriteFails) v.failing.insert("held.m." + Hex);
    v.have("n1", "m", FP, "failed", "running", "disk full");
    v.forget();
    v.wants();
    const std::string restoreKey = *sdk::delivery::RestoreAskKey("n1", "m", FP);
    std::optional<sdk::delivery::AssignerAsk> restore = v.storedAsk(restoreKey);
    ASSERT_TRUE(restore);
    EXPECT_EQ(restore->Ask.Headline, "m failed its health check on n1");
    const std::string words = heldWriteFails ? "" : v.holds().heldHold("m", FP, std::nullopt).Words;
    // Trivially true in the refused case. In the other it proves that the hold has words, so the
    // check of the explanation cannot pass on an empty text.
    EXPECT_EQ(heldWriteFails, words.empty());
    EXPECT_TRUE(restore->Ask.Explanation.starts_with(
        "m holds data, and its health check failed on n1 at aaaaaaaaaaaa: " + words + ". "))
        << restore->Ask.Explanation;
    EXPECT_EQ(v.want("n1", "m")->FP, FP) << "not set back yet";
    // Guards the back() below, which is undefined on an empty vector.
    ASSERT_FALSE(v.said.empty());
    EXPECT_EQ(v.said.back().Needs, "answer whether to restore m on n1");
    if (heldWriteFails) continue;

    // Without an id, answer() warrants the ask stored at that moment, so the ask must already be
    // in the mirror.
    v.answer(restoreKey, "restore");
    v.forget();
    v.wants();
    EXPECT_EQ(v.want("n1", "m")->FP, Old) << "set back once the operator said restore";
    EXPECT_TRUE(v.storedAsk(restoreKey)) << "the restore ask stays";
  }
}

TEST(WantsPass, AnAnswerCountsOnlyForTheAskingStoredNow) {
  Vorl v;
  v.ready("m", FP, {"n1", "n2"});
  v.have("n1", "m", FP, "failed");
  v.wants();
  const std::string askKey = "hold.m." + Hex;
  ASSERT_TRUE(v.storedAsk(askKey));
  // Kept because the ask is deleted and asked anew below, after which the mirror no longer holds
  // this id.
  const std::string firstID = v.storedAsk(askKey)->Ask.ID;

  // Lifted and held again: the answer to the first asking does not release.
  v.have("n1", "m", FP);
  v.wants();
  ASSERT_FALSE(v.storedAsk(askKey));
  v.at = v.at.Add(platform::clock::Second);
  v.have("n1", "m", FP, "failed");
  v.wants();
  ASSERT_TRUE(v.storedAsk(askKey));
  // The warrant becomes firstID + "@op" although a newer ask is stored under the same key. The key
  // matches and the id does not, so the answer must not count.
  v.answer(askKey, "release", firstID);
  v.forget();
  v.wants();
  EXPECT_TRUE(v.saidKeys().empty()) << "still held, no clear";
  EXPECT_TRUE(v.world.Has(kWantsBucket, "held.m." + Hex));

  // Released now: cleared once, and the wants move by the rules again.
  v.answer(askKey, "release");
  // The answer just stored replaces the earlier one under the same key and carries the id of the
  // ask that stands now.
  v.forget();
  v.wants();
  EXPECT_EQ(v.saidKeys(), (Keys{"cleared " + heldCond()}));
  EXPECT_TRUE(v.world.Has(kWantsBucket, "held.m." + Hex)) << "the release keeps counting while its record stands";
  EXPECT_TRUE(v.world.Has(kAsksBucket, askKey));
  v.forget();
  v.wants();
  EXPECT_TRUE(v.saidKeys().empty()) << "a release clears once per process";
  EXPECT_TRUE(v.writtenKeys().empty());
}

TEST(WantsPass, AKeptHoldDoesNotLiftByItself) {
  Vorl v;
  v.ready("m", FP, {"n1"});
  v.have("n1", "m", FP, "failed");
  v.wants();
  v.answer("hold.m." + Hex, "keep");
  // The same healthy report lifts an unanswered hold; after "keep" it must change nothing.
  v.have("n1", "m", FP);
  v.forget();
  v.wants();
  EXPECT_TRUE(v.world.Has(kWantsBucket, "held.m." + Hex));
  EXPECT_TRUE(v.saidKeys().empty());
  EXPECT_FALSE(v.logged(assign::LiftedWords("m", FP)));
}

TEST(WantsPass, TheNeitherListIsRaisedAndClearedOnceEachAcrossAFailingPublisher) {
  // Built by hand instead of with ready(), because the grant has to be missing: without it m gets
  // no first want on n1.
  Vorl v;
  v.module("m", FP);
  v.built("m", FP);
  v.assign("n1", "m");
  v.online("n1");
  v.composed("n1", "m", FP, digestOf('d'));
  v.have("n1", "m", Old);  // runs something, has no want, no credential yet
  const std::string key = "vorl-delivery-assigner.neither.n1.m";

  v.sayFails = true;
  v.wants();
  EXPECT_TRUE(
      v.logged("the condition of m on neither list on n1 could not be said, and is said at the next pass: "
               "the operator channel is away"))
      << v.allLogs();
  // The list has a value once a pass has run, but the pair is not on it: it enters only when its
  // condition has been said. That is why the next pass tries again.
  ASSERT_TRUE(v.neither());
  EXPECT_TRUE(v.neither()->empty());

  v.sayFails = false;
  v.forget();
  v.wants();
  ASSERT_EQ(v.saidKeys(), (Keys{"raised " + key}));
  EXPECT_EQ(v.said[0].Headline, "m on n1 is on no list");
  ASSERT_EQ(v.logs.size(), 1u);
  EXPECT_TRUE(
      v.logs[0].starts_with("m is assigned to n1 and on neither list: no want, and not in the node's own "
                            "composition; rule 6 holds its first want back: "))
      << v.logs[0];

  v.forget();
  v.wants();
  EXPECT_TRUE(v.saidKeys().empty()) << "said once while it stays on the list";

  v.grant("m", FP);
  v.sayFails = true;
  v.forget();
  v.wants();
  // The want is written even though the condition could not be cleared, so a silent operator
  // channel does not hold up delivery.
  EXPECT_TRUE(v.want("n1", "m"));
  EXPECT_TRUE(
      v.logged("the condition of m on neither list on n1 could not be cleared, and is cleared at the next "
               "pass: the operator channel is away"))
      << v.allLogs();
  // The pair leaves the list only when its clear has been said. Dropping it here would leave the
  // condition raised for good.
  EXPECT_TRUE(v.neither()->contains("n1.m"));

  v.sayFails = false;
  v.forget();
  v.wants();
  EXPECT_EQ(v.saidKeys(), (Keys{"cleared " + key}));
  EXPECT_EQ(v.said[0].Resolved, "m on n1 has a want again, so its own composition is applied there.");
  EXPECT_EQ(v.logs, (Keys{"m on n1 has a want again"}));

  v.forget();
  v.wants();
  EXPECT_TRUE(v.saidKeys().empty());
}

TEST(WantsPass, TheFirstPassClearsWhatAnEarlierRunMayHaveLeftRaised) {
  Vorl v;
  v.ready("m", FP, {"n1"});
  // The passer is new and cannot know what an earlier process left raised, so its first pass sends
  // clears even for pairs it never raised.
  v.sayFails = true;
  v.wants();
  EXPECT_TRUE(
      v.logged("the condition of the released m could not be cleared, and is cleared at the next pass: "
               "the operator channel is away"))
      << v.allLogs();
  EXPECT_TRUE(v.neither()->contains("n1.m")) << "kept until its clear is said";

  v.sayFails = false;
  v.forget();
  v.wants();
  // Only the neither condition is cleared now: the held condition's clear
  // belongs to the first pass alone.
  EXPECT_EQ(v.saidKeys(), (Keys{"cleared vorl-delivery-assigner.neither.n1.m"}));
  EXPECT_EQ(v.logs, (Keys{"m on n1 has a want again"}));

  // A second Vorl stands for another fresh process, this time with a working channel, so both
  // clears go out in its first pass.
  Vorl w;
  w.ready("m", FP, {"n1"});
  w.wants();
  EXPECT_EQ(sorted(w.saidKeys()), sorted(Keys{"cleared " + heldCond(), "cleared vorl-delivery-assigner.neither.n1.m"}));
  EXPECT_TRUE(w.kit().conditions.said.contains(heldCond() + ".cleared"));
  w.forget();
  w.wants();
  EXPECT_TRUE(w.saidKeys().empty()) << "later passes say nothing for such pairs";
}

TEST(WantsPass, AFirstPassCutShortByTheStopLogsNoneOfTheConditionsItCouldNotSay) {
  // Its first pass clears a condition for every assigned pair and every
  // held version; once the run's end fails each of them, nothing is logged.
  Vorl v;
  std::vector<std::string> nodes;
  // 20 nodes with two modules make 40 assigned pairs, so a failure logged for each pair would show
  // up as many lines.
  for (int n = 0; n < 20; ++n) nodes.push_back("n" + std::to_string(n));
  v.ready("m", FP, nodes);
  v.ready("k", Old, nodes);
  auto [stopped, stop] = platform::context::WithCancel(v.ctx);
  // Cancelled before the pass starts. With a live context the same sayFails does log a line, as
  // the test above shows, so the silence comes from the stop alone.
  stop();
  v.ctx = stopped;
  v.sayFails = true;
  v.wants();
  EXPECT_EQ(v.allLogs(), "");
  EXPECT_TRUE(v.neither()->contains("n0.m")) << "kept for a clear the stop cut short";
}

TEST(WantsPass, AModuleOnlyInTheWantsBucketRemovesTheWantsOfNodesItLeft) {
  Vorl v;
  sdk::delivery::Want stored;
  stored.FP = FP;
  stored.Composed = digestOf('d');
  // No module record is stored for m: the pass can learn of it only from these wants and from the
  // assignment of n1.
  v.store(kWantsBucket, "want.n1.m", *sdk::delivery::EncodeWant(stored));
  v.store(kWantsBucket, "want.n2.m", *sdk::delivery::EncodeWant(stored));
  v.assign("n1", "m");
  v.online("n1");
  v.wants();
  // A removal is a put, not a delete: the record stays with Removed set, an empty fingerprint and
  // the reason in words. The want of n1, still assigned, is left alone.
  EXPECT_EQ(v.writtenKeys(), (Keys{"put want.n2.m"}));
  std::optional<sdk::delivery::Want> gone = v.want("n2", "m");
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->Removed);
  EXPECT_EQ(gone->Words, "m is no longer assigned to n2");
  EXPECT_TRUE(gone->FP.empty());
  for (const std::string& said : v.saidKeys()) {
    EXPECT_EQ(said.find(".held."), std::string::npos) << "no held condition without a trunk: " << said;
  }
}

TEST(WantsPass, AnUnreadableManifestRulesTheModuleWithAnEmptyOne) {
  Vorl v;
  v.ready("m", FP, {"n1"});
  v.module("m", FP, std::string(64, 'f'));  // not in the indexer's bucket (none is bound)
  v.wants();
  EXPECT_TRUE(v.want("n1", "m"));
}

TEST(NodeWants, TheNodesOwnCompositionIsCopiedIntoItsWant) {
  Vorl v;
  // The composition is all that is stored: no assignment, presence or grant is needed for a node's
  // own want.
  v.store(kComposedBucket, "n1.node", R"({"v":1,"digest":")" + digestOf('d') + R"(","judgement":"neither"})");
  v.nodeWants();
  ASSERT_EQ(v.writtenKeys(), (Keys{"put want.n1.node"}));
  EXPECT_EQ(*v.writes[0].value,
            R"({"v":1,"composed":")" + digestOf('d') + R"(","words":"the node's own composition"})");
  v.forget();
  v.nodeWants();
  EXPECT_TRUE(v.writtenKeys().empty());

  struct Case {
    const char* name;
    std::string stored;
  };
  // Each stored want must be replaced. The first names the right digest, 'd', and is rewritten
  // only because of its unknown field.
  const std::vector<Case> cases = {
      {"a field the strict reader does not know",
       R"({"v":1,"composed":")" + digestOf('d') + R"(","words":"w","colour":"red"})"},
      {"another composition", R"({"v":1,"composed":")" + digestOf('e') + R"("})"},
      {"not a record", "{"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Put straight into the mirror, as another writer's change would arrive. The pass of the case
    // before has already restored the correct want, so the cases do not affect each other.
    v.store(kWantsBucket, "want.n1.node", c.stored);
    v.forget();
    v.nodeWants();
    EXPECT_EQ(v.writtenKeys(), (Keys{"put want.n1.node"}));
  }
}

TEST(NodeWants, AWantStoredWhileTheNodeHadNoCompositionIsReadAgainWhenItHasOne) {
  Vorl v;
  const std::string composed = R"({"v":1,"digest":")" + digestOf('d') + R"(","judgement":"neither"})";
  v.store(kComposedBucket, "n1.node", composed);
  v.nodeWants();
  ASSERT_EQ(v.writtenKeys(), (Keys{"put want.n1.node"}));
  v.forget();
  // This pass finds the want it wrote standing as it should. The cases below then check that such
  // an earlier result is not relied on after the want has changed.
  v.nodeWants();
  ASSERT_TRUE(v.writtenKeys().empty()) << "the want written is read back, and stands";

  struct Case {
    const char* name;
    std::optional<std::string> stored;
  };
  const std::vector<Case> cases = {
      {"another composition", R"({"v":1,"composed":")" + digestOf('e') + R"("})"},
      {"taken away", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Another writer changes the want while the node has no composition of
    // its own, so the pass after does not check the node.
    v.world.Put(kComposedBucket, "n1.node", std::nullopt);
    // An empty optional removes the key, which is how the "taken away" case deletes the want.
    v.world.Put(kWantsBucket, "want.n1.node", c.stored);
    v.forget();
    v.nodeWants();
    // Without a composition there is nothing to copy, so the pass leaves even a differing or
    // absent want alone.
    EXPECT_TRUE(v.writtenKeys().empty());
    // The composition is back: the want as it stands now is the one compared.
    v.store(kComposedBucket, "n1.node", composed);
    v.forget();
    v.nodeWants();
    // Had the pass trusted the want it read before the change, it would find nothing to do, and n1
    // would keep the other writer's want or none.
    EXPECT_EQ(v.writtenKeys(), (Keys{"put want.n1.node"}));
  }
}

}  // namespace
}  // namespace vorl::assigner
