// The steps behind a hold: reading answers, asks written once, conditions
// said once, and a lift that removes nothing until its condition was said.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "cmd/vorl-delivery-assigner/buckets.h"
#include "cmd/vorl-delivery-assigner/wants_test_util.h"
#include "internal/assign/asks.h"
#include "internal/assign/rules.h"

namespace vorl::assigner {
namespace {

namespace delivery = sdk::delivery;
using testing::digestOf;
using testing::fpOf;
using testing::Vorl;

const std::string FP = fpOf('a');
const std::string Hex = std::string(64, 'a');
// The keys are written out by hand, not made with the key functions, so a change in their format
// makes these tests fail.
const std::string HeldKey = "held.m." + Hex;
const std::string AskKey = "hold.m." + Hex;
const std::string Cond = "vorl-delivery-assigner.held.m." + Hex;

// Puts the record straight into the mirror, as if an earlier pass had written it, without going
// through Holds.
void storeHeld(Vorl& v, std::string_view node, std::string_view words) {
  delivery::Held h{.V = 0, .Node = std::string(node), .Words = std::string(words)};
  v.store(kWantsBucket, HeldKey, *delivery::EncodeHeld(h));
}

// Each row changes one part of a valid pair of ask and answer. The answer to another asking uses
// an ID built for the same key with asking 1, so nothing but the ID tells it from a valid one.
TEST(Holds, AnAnswerCountsWhenItsWarrantNamesTheStoredAsking) {
  const std::string key = AskKey;
  struct Case {
    const char* name;
    bool ask;            // an ask is stored
    // Empty means that the ask built below is stored. The row with a single brace stores bytes
    // that do not decode.
    std::string stored;  // its bytes, when not the built ask
    std::string option;  // the option answered; "" for no answer
    std::string warrant;
    bool counts;
  };
  Vorl built;
  const delivery::AssignerAsk ask = assign::HoldAsk(key, "m", FP, "n1", "w", 1777636800, built.at);
  const std::string id = ask.Ask.ID;
  const std::vector<Case> cases = {
      {"the answer to the stored asking", true, "", "release", id + "@op", true},
      {"a warrant that is the id alone", true, "", "release", id, true},
      {"another option", true, "", "keep", id + "@op", false},
      {"no answer", true, "", "", "", false},
      {"an answer to another asking", true, "", "release",
       assign::HoldAsk(key, "m", FP, "n1", "w", 1, built.at).Ask.ID + "@op", false},
      {"no ask stored", false, "", "release", id + "@op", false},
      {"an ask that does not read", true, "{", "release", id + "@op", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vorl v;
    if (c.ask) v.store(kAsksBucket, key, c.stored.empty() ? *delivery::EncodeAssignerAsk(key, ask) : c.stored);
    // An empty option stores no answer record at all, which differs from storing an answer with an
    // empty option.
    if (!c.option.empty()) {
      v.store(kAnswersBucket, key,
              R"({"v":1,"option":")" + c.option + R"(","warrant":")" + c.warrant + R"(","words":"ok"})");
    }
    EXPECT_EQ(AnsweredWith(v.world, key, "release"), c.counts);
  }
}

// Goes through the sources in turn: nothing stored gives an empty record, then the stored one is
// read, then a fresh one wins over it. A fingerprint that makes no key gives the empty record
// again and no error.
TEST(Holds, TheHeldRecordIsTheFreshOneOrTheStoredOne) {
  Vorl v;
  EXPECT_EQ(v.holds().heldHold("m", FP, std::nullopt), delivery::Held{}) << "nothing stored";
  storeHeld(v, "n1", "stored words");
  EXPECT_EQ(v.holds().heldHold("m", FP, std::nullopt).Words, "stored words");
  delivery::Held fresh{.V = 0, .Node = "n2", .Words = "fresh"};
  EXPECT_EQ(v.holds().heldHold("m", FP, fresh), fresh);
  EXPECT_EQ(v.holds().heldHold("m", "src1:x", std::nullopt), delivery::Held{}) << "a key that cannot be made";
}

// The hold's words change between the two calls, yet the second writes nothing, because an ask
// under the key is already in the mirror.
TEST(Holds, AStoredHoldAskIsNotRewritten) {
  Vorl v;
  storeHeld(v, "n1", "first words");
  v.holds().holdAsk(v.ctx, "m", FP, std::nullopt);
  // The put has to land in the mirror before the second call can find it there.
  v.flush();
  ASSERT_TRUE(v.storedAsk(AskKey));
  EXPECT_NE(v.storedAsk(AskKey)->Ask.Explanation.find("(first words)"), std::string::npos);
  storeHeld(v, "n1", "other words");
  // Clears what was recorded so far, so the last check sees only the writes of the second call.
  v.forget();
  v.holds().holdAsk(v.ctx, "m", FP, std::nullopt);
  v.flush();
  EXPECT_TRUE(v.writes.empty());
}

// heldCondition and clearHeld return before they set a memo when there is no publisher. lift does
// not depend on one: it logs, remembers and removes both records.
TEST(Holds, WithoutAPublisherNothingIsSaidButTheLiftStillRemoves) {
  Vorl v;
  v.kit().conditions.say = nullptr;
  storeHeld(v, "n1", "w");
  // The content does not matter, since lift removes the ask by key and never decodes it.
  v.store(kAsksBucket, AskKey, "{}");
  v.holds().heldCondition(v.ctx, "m", FP, std::nullopt, false);
  v.holds().clearHeld(v.ctx, "m", FP);
  EXPECT_TRUE(v.kit().conditions.said.empty());

  v.holds().lift(v.ctx, "m", FP);
  EXPECT_TRUE(v.kit().conditions.said.contains(Cond + ".lifted"));
  EXPECT_TRUE(v.logged(assign::LiftedWords("m", FP)));
  EXPECT_FALSE(v.world.Has(kWantsBucket, HeldKey));
  EXPECT_FALSE(v.world.Has(kAsksBucket, AskKey));
}

// Takes one hold through raise, failed lift, half-finished lift, finished lift and a second raise,
// and checks after the steps which memos and records are left.
TEST(Holds, ALiftWaitsForItsConditionAndTheMemoFollowsTheConditions) {
  Vorl v;
  storeHeld(v, "n1", "w");
  v.store(kAsksBucket, AskKey, "{}");
  v.holds().heldCondition(v.ctx, "m", FP, std::nullopt, true);
  ASSERT_EQ(v.said.size(), 1u);
  EXPECT_EQ(v.said[0].Needs, "answer whether to restore m on n1") << "a data-keeping node waits for the operator";
  EXPECT_TRUE(v.kit().conditions.said.contains(Cond + ".raised"));

  // With the publisher failing, lift returns before it changes a memo or removes a record.
  v.sayFails = true;
  v.holds().lift(v.ctx, "m", FP);
  EXPECT_TRUE(
      v.logged("the condition of the lifted hold of m could not be cleared, and is cleared at the next pass: "
               "the operator channel is away"))
      << v.allLogs();
  EXPECT_TRUE(v.world.Has(kWantsBucket, HeldKey)) << "nothing is removed before the condition is said";
  EXPECT_TRUE(v.world.Has(kAsksBucket, AskKey));
  EXPECT_TRUE(v.kit().conditions.said.contains(Cond + ".raised"));

  v.sayFails = false;
  // Only the removal of the held record fails now. The condition has been said by then, so the
  // memos change over although the record stays.
  v.failing.insert(HeldKey);
  v.holds().lift(v.ctx, "m", FP);
  EXPECT_TRUE(v.kit().conditions.said.contains(Cond + ".lifted"));
  EXPECT_FALSE(v.kit().conditions.said.contains(Cond + ".raised"));
  EXPECT_TRUE(v.world.Has(kWantsBucket, HeldKey)) << "a failed delete is made again at the next lift";
  EXPECT_TRUE(v.logged("vorl-delivery-assigner_wants " + HeldKey + " could not be taken away: the bus refused it"));

  v.failing.clear();
  v.forget();
  // The lifted memo is already set, so this call says nothing and only repeats the removals.
  v.holds().lift(v.ctx, "m", FP);
  EXPECT_TRUE(v.said.empty()) << "the lifted condition is said once";
  EXPECT_FALSE(v.world.Has(kWantsBucket, HeldKey));

  // Raising again forgets the lift and any clear.
  v.kit().conditions.said.insert(Cond + ".cleared");
  v.holds().heldCondition(v.ctx, "m", FP, std::nullopt, false);
  EXPECT_TRUE(v.kit().conditions.said.contains(Cond + ".raised"));
  EXPECT_FALSE(v.kit().conditions.said.contains(Cond + ".lifted"));
  EXPECT_FALSE(v.kit().conditions.said.contains(Cond + ".cleared"));
}

// The first call fails and leaves no memo, the second says the condition and sets it, and the
// third finds it and stays silent, which makes one saying in all.
TEST(Holds, ClearHeldIsSaidOnceAndTriedAgainAfterAFailure) {
  Vorl v;
  v.sayFails = true;
  v.holds().clearHeld(v.ctx, "m", FP);
  EXPECT_TRUE(v.kit().conditions.said.empty());
  v.sayFails = false;
  v.holds().clearHeld(v.ctx, "m", FP);
  v.holds().clearHeld(v.ctx, "m", FP);
  ASSERT_EQ(v.said.size(), 1u);
  EXPECT_EQ(v.said[0].State, "cleared");
  EXPECT_EQ(v.said[0].Key, Cond);
}

// The held record names n1 while both asks are for n2. It is stored per module and fingerprint, so
// its words serve an ask about another node.
TEST(Holds, RestoreAndRecordAsksAreWrittenOnce) {
  Vorl v;
  storeHeld(v, "n1", "health failed");
  v.holds().restoreAsk(v.ctx, "m", "n2", FP);
  assign::RecordNeed need{.Node = "n2", .Digest = digestOf('d'), .Judgement = {}, .Words = ""};
  v.holds().recordAsk(v.ctx, "m", FP, need);
  // restoreAsk flushes before its own put, not after it, so this flush is still needed to land
  // both asks.
  v.flush();
  const std::string restoreKey = *delivery::RestoreAskKey("n2", "m", FP);
  const std::string recordKey = *delivery::RecordAskKey("n2", "m", digestOf('d'));
  ASSERT_TRUE(v.storedAsk(restoreKey));
  // The explanation shows only the first 12 digits of the fingerprint.
  EXPECT_NE(v.storedAsk(restoreKey)->Ask.Explanation.find("at aaaaaaaaaaaa: health failed."), std::string::npos)
      << v.storedAsk(restoreKey)->Ask.Explanation;
  ASSERT_TRUE(v.storedAsk(recordKey));
  EXPECT_EQ(v.storedAsk(recordKey)->Ask.Headline, "m waits for your yes on n2");

  v.forget();
  // Both keys are in the mirror now, so each call ends at its check for a stored ask.
  v.holds().restoreAsk(v.ctx, "m", "n2", FP);
  v.holds().recordAsk(v.ctx, "m", FP, need);
  v.flush();
  EXPECT_TRUE(v.writes.empty());
}

}  // namespace
}  // namespace vorl::assigner
