// The backups pass over a mirror of encoded records: which node is asked,
// which asking is written, when the operator's answer reaches the want, and
// when a backup that failed again is asked about anew.
#include <gtest/gtest.h>

#include "cmd/vorl-delivery-assigner/buckets.h"
#include "cmd/vorl-delivery-assigner/puts_test_util.h"
#include "internal/assign/asks.h"
#include "sdk/delivery/ask_keys.h"

namespace vorl::assigner {
namespace {

using namespace puttest;
// The key names node, module and fingerprint but not the composition, so asks for different
// compositions replace each other under it.
const std::string kAskKey = *delivery::BackupAskKey("n1", "m", kFP);
const std::string kHeld = R"({"v":1,"fp":")" + kFP + R"(","phase":"held","health":"unknown","detail":"disk full"})";

// Backup and Words stay empty, so the first answer always differs from the want and has to be
// carried.
delivery::Want liveWant() {
  delivery::Want w;
  w.V = 1;
  w.FP = kFP;
  w.Composed = kD;
  return w;
}

// The pass's asks written since the last look: their askings.
std::vector<int64_t> askings(Vorl& v) {
  std::vector<int64_t> out;
  for (const puttest::Written& w : v.writes()) {
    // Writes of wants are dropped here without a check, so a test that cares about them has to
    // read writes() itself.
    if (w.bucket != kAsksBucket) continue;
    EXPECT_EQ(w.key, kAskKey);
    Result<delivery::AssignerAsk> a = delivery::DecodeAssignerAsk(w.key, w.bytes);
    EXPECT_TRUE(a) << a.error().Text();
    if (a) out.push_back(a->Asking);
  }
  return out;
}

// Each test starts with a held module and a live want, but no ask and no answer, so a bare pass
// asks at once. The publisher is a lambda that fails with the text of sayFails while that is not
// empty, and otherwise records the condition's key and state.
class Backups : public ::testing::Test {
 protected:
  Backups() {
    v.kit().conditions.say = [this](const sdk::asks::Condition& c) -> Status {
      if (!sayFails.empty()) return Fail(sayFails);
      said.push_back(c.Key + " " + c.State);
      return {};
    };
    v.have("n1", "m", kHeld);
    v.want("n1", "m", liveWant());
  }
  void pass() { v.runBackups(); }
  // Stores asking n of the backup ask for composition digest.
  void stored(int64_t asking, const std::string& digest = kD) {
    // The default digest equals the one in liveWant, so the ask counts as current. Another digest
    // makes it stale and forces a new asking.
    v.ask(kAskKey, assign::BackupAsk(kAskKey, "n1", "m", kFP, digest, "disk full", asking, kNow));
  }
  std::string idOf(int64_t asking) { return delivery::AskingID(kAskKey, asking); }

  Vorl v{kNow};
  std::vector<std::string> said;
  std::string sayFails;
};

// The first pass finds no ask and writes asking 0. The second finds that ask with a matching
// digest and stops because there is no answer.
TEST_F(Backups, AHeldModuleIsAskedAboutOnceAndItsConditionSaidOnce) {
  pass();
  EXPECT_EQ(askings(v), (std::vector<int64_t>{0}));
  EXPECT_EQ(said, (std::vector<std::string>{"vorl-delivery-assigner.backup.n1.m." + std::string(64, 'a') + " raised"}));
  pass();  // the ask stands for this composition; no answer yet
  EXPECT_TRUE(askings(v).empty());
  EXPECT_EQ(said.size(), 1u);
}

// Each case starts from a state that would be asked about and spoils one condition, in a mirror of
// its own so that no case affects the next.
TEST_F(Backups, OnlyALiveWantOfAHeldModuleIsAskedAbout) {
  struct Case {
    std::string name;
    std::function<void(Vorl&)> setUp;
  };
  const Case cases[] = {
      {"not held",
       [](Vorl& w) { w.have("n1", "m", R"({"v":1,"fp":")" + kFP + R"(","phase":"running","health":"ok"})"); }},
      {"no want", [](Vorl& w) { w.world.Put(kWantsBucket, *delivery::WantKey("n1", "m"), std::nullopt); }},
      {"removed want",
       [](Vorl& w) {
         delivery::Want removed;
         removed.V = 1;
         removed.Removed = true;
         w.want("n1", "m", removed);
       }},
      {"the node's own report",
       [](Vorl& w) {
         w.world.Put(kHaveBucket, *delivery::HaveKey("n1", "m"), std::nullopt);
         // The bytes are those of a held module, so the key alone marks this as the node's report.
         w.world.Put(kHaveBucket, "n1.node", kHeld);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vorl w(kNow);
    w.have("n1", "m", kHeld);
    w.want("n1", "m", liveWant());
    c.setUp(w);
    w.runBackups();
    EXPECT_TRUE(w.writes().empty());
  }
}

// A readable ask passes its number on even when it is stale: 0 leads to 2, and 3 leads to 4. An
// unreadable one has no number to give, so asking starts at 0 again.
TEST_F(Backups, AnAskForAnotherCompositionOrUnreadableIsAskedAnew) {
  stored(0, digestOf('e'));
  pass();
  EXPECT_EQ(askings(v), (std::vector<int64_t>{2}));

  delivery::AssignerAsk noDigest = assign::BackupAsk(kAskKey, "n1", "m", kFP, kD, "disk full", 3, kNow);
  // The digest is read from the explanation, so replacing that text leaves an ask that decodes but
  // matches no composition.
  noDigest.Ask.Explanation = "no composition named";
  v.ask(kAskKey, noDigest);
  pass();
  EXPECT_EQ(askings(v), (std::vector<int64_t>{4}));

  v.world.Put(kAsksBucket, kAskKey, std::string("{"));
  pass();
  EXPECT_EQ(askings(v), (std::vector<int64_t>{0}));
}

// Follows one answer all the way: an answer to asking 0 is ignored while asking 2 is stored, the
// right one is written into the want, and a later report leads to asking 3.
TEST_F(Backups, TheAnswerToTheStoredAskingIsCarriedIntoTheWant) {
  stored(2);
  v.answer(kAskKey, "again", idOf(0) + "@teller");  // an older asking's
  pass();
  EXPECT_TRUE(v.writes().empty());

  v.answer(kAskKey, "again", idOf(2) + "@teller");
  pass();
  std::vector<puttest::Written> writes = v.writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].key, *delivery::WantKey("n1", "m"));
  Result<delivery::Want> carried = delivery::DecodeWant(writes[0].bytes);
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->Backup, "again");
  // The words count one higher than the stored number: asking 2 reads as asking 3.
  EXPECT_EQ(carried->Words, "the operator answered \"again\" to the backup ask (asking 3)");
  EXPECT_EQ(carried->Composed, kD);
  EXPECT_EQ(v.backupsStep().answeredAt().at(idOf(2)), v.world.Changed(kHaveBucket, *delivery::HaveKey("n1", "m")));

  // The want holds it now: nothing more until the node's report changes,
  // and then the backup failed again, so the next asking is written.
  pass();
  EXPECT_TRUE(v.writes().empty());
  // The same bytes are stored again. The change count still rises, and the pass compares that
  // count, not the content.
  v.have("n1", "m", kHeld);
  pass();
  EXPECT_EQ(askings(v), (std::vector<int64_t>{3}));
  EXPECT_EQ(said.size(), 1u) << "the condition is said once per process";
}

// The want already holds the answer while answeredAt is empty, as in a new process. The first pass
// only records the baseline, the second sees no change, and the new report then moves asking 0 on
// to 2.
TEST_F(Backups, AfterARestartAnAgainInTheWantStartsCountingFromNow) {
  stored(0);
  // The warrant is the bare ID with no '@', which counts as well.
  v.answer(kAskKey, "again", idOf(0));
  delivery::Want carried = liveWant();
  carried.Backup = "again";
  carried.Words = assign::BackupAnswerWords("again", 0);
  v.want("n1", "m", carried);
  pass();
  EXPECT_TRUE(v.writes().empty());
  EXPECT_TRUE(v.backupsStep().answeredAt().contains(idOf(0)));
  pass();
  EXPECT_TRUE(v.writes().empty());
  v.have("n1", "m", kHeld);
  pass();
  EXPECT_EQ(askings(v), (std::vector<int64_t>{2}));

  // A "skip" already in the want needs nothing more, whatever the report.
  Vorl w(kNow);
  w.have("n1", "m", kHeld);
  w.ask(kAskKey, assign::BackupAsk(kAskKey, "n1", "m", kFP, kD, "disk full", 0, kNow));
  w.answer(kAskKey, "skip", idOf(0));
  carried.Backup = "skip";
  carried.Words = assign::BackupAnswerWords("skip", 0);
  w.want("n1", "m", carried);
  w.runBackups();
  w.have("n1", "m", kHeld);
  w.runBackups();
  EXPECT_TRUE(w.writes().empty());
}

// Saying is tied to writing an ask, so the test stores a stale ask to bring about another asking.
// With the current ask in place, a further pass would not try the condition again.
TEST_F(Backups, AConditionThatCouldNotBeSaidIsSaidWithTheNextAsking) {
  sayFails = "the channel is down";
  pass();
  EXPECT_EQ(askings(v), (std::vector<int64_t>{0}));
  EXPECT_EQ(v.logs.lines(),
            (std::vector<std::string>{
                "the condition of the failed backup of m on n1 could not be said: the channel is down"}));
  EXPECT_TRUE(said.empty());
  sayFails.clear();
  stored(0, digestOf('e'));
  pass();
  EXPECT_EQ(said.size(), 1u);
}

// backupAsk looks at the context only after saying has failed. A stopped context therefore
// silences the log line but does not keep a working publisher from being called.
TEST_F(Backups, AtTheStopAConditionThatFailsIsNotLoggedAndOneThatCanBeSaidIs) {
  auto [stopped, stop] = platform::context::WithCancel(Context{});
  stop();
  sayFails = "context canceled";
  v.runBackups(stopped);
  EXPECT_TRUE(v.logs.lines().empty());
  sayFails.clear();
  stored(0, digestOf('e'));
  v.runBackups(stopped);
  EXPECT_EQ(said.size(), 1u) << "a publisher that still works says it";
}

}  // namespace
}  // namespace vorl::assigner
