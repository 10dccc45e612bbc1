/*
 * Pins the exact texts, ids and expiry of the assigner's asks, and the helpers that number and
 * read back backup asks. The first test is a table: each case builds its ask through a stored
 * function, has it compared field by field, and then sends it through the encoder and decoder
 * under its key. The later tests take up what depends on the asking or on the explanation: a fresh
 * id for each new hold, the composition found again in a backup ask, and the skipped asking
 * number. A fixed time stands in for the clock throughout, so results do not vary between runs.
 */
#include "internal/assign/asks.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "internal/assign/test_util.h"
#include "platform/json/codec.h"
#include "sdk/delivery/ask_keys.h"

namespace vorl::assign {
namespace {

using delivery::AssignerAsk;
using platform::clock::Hour;
using platform::clock::Time;
using testing::digestOf;
using testing::FP;

const Time Noon = Time::Date(2026, 3, 1, 12, 0, 0);

// Turns a failed key into readable text instead of dereferencing a Result that holds no value, so
// the reason shows up in the failure output.
std::string keyOr(Result<std::string> key) { return key ? *key : "bad key: " + key.error().Text(); }

// An option as one line, to compare in a table.
std::string line(const asks::Option& o) { return o.ID + " | " + o.Label + " | " + o.Does; }

TEST(Asks, EachAskSaysWhatThePartGivesAndIsAcceptedUnderItsKey) {
  // The expected texts are written out in full rather than built from the code's own phrases, so a
  // change of wording in asks.cc has to be repeated here. The ask is made by a function, which
  // runs inside the loop under the trace of its case.
  struct Case {
    std::string name;
    std::string key;
    std::function<AssignerAsk()> make;
    int64_t asking;
    std::string headline, explanation;
    std::vector<std::string> options;
    std::string onExpiry;
  };
  const std::string hold = keyOr(delivery::HoldAskKey("m", FP));
  const std::string restore = keyOr(delivery::RestoreAskKey("n1", "m", FP));
  const std::string record = keyOr(delivery::RecordAskKey("n1", "m", digestOf('c')));
  const std::string backup = keyOr(delivery::BackupAskKey("n1", "m", FP));
  // Shared by the record cases, because the judgement changes only the explanation and never the
  // options.
  const std::vector<std::string> recordOptions = {
      "yes | Yes, move it | the node is told to apply the new composition of m",
      "no | No, not now | the node keeps what it runs"};
  // Builds one record case from a judgement, the words that go with it and the phrase expected in
  // the explanation. The inner function captures by value because judgement and words are
  // parameters that are gone once this returns; the other cases may capture by reference, as their
  // keys outlive the loop.
  auto recordCase = [&](std::string judgement, std::string words, std::string what) {
    return Case{
        "record, judged " + judgement,
        record,
        [=] { return RecordAsk(record, "n1", "m", FP, RecordNeed{"n1", digestOf('c'), judgement, words}, Noon); },
        0,
        "m waits for your yes on n1",
        "m is recorded: a person takes each of its moves. The next one on n1 (version aaaaaaaaaaaa) " + what +
            ". The node is told to apply it only after you say yes.",
        recordOptions,
        "the node keeps what it runs"};
  };
  const std::vector<Case> cases = {
      {"hold",
       hold,
       [&] {
         // The asking 1772366400 is Noon in whole Unix seconds, the number a pass at that time
         // would give.
         return HoldAsk(hold, "m", FP, "n2", "health failed, phase running: the probe timed out", 1772366400, Noon);
       },
       1772366400,
       "m is held at aaaaaaaaaaaa",
       "The health check of m failed on n2 at aaaaaaaaaaaa (health failed, phase running: the probe timed out), so "
       "the assigner holds that version and wants no node to move to it. It lifts the hold by itself once every node "
       "that runs m runs it healthy; releasing it lets the wants move to it now.",
       {"keep | Keep it held | the version stays held",
        "release | Release it | the version is released and the wants move to it by the rules again"},
       "the version stays held"},
      {"hold of an old-form fingerprint shows it whole",
       hold,
       [&] { return HoldAsk(hold, "m", "src1:abc", "n2", "w", 0, Noon); },
       0,
       "m is held at src1:abc",
       "The health check of m failed on n2 at src1:abc (w), so the assigner holds that version and wants no node to "
       "move to it. It lifts the hold by itself once every node that runs m runs it healthy; releasing it lets the "
       "wants move to it now.",
       {"keep | Keep it held | the version stays held",
        "release | Release it | the version is released and the wants move to it by the rules again"},
       "the version stays held"},
      {"restore",
       restore,
       [&] { return RestoreAsk(restore, "n1", "m", FP, "the probe timed out", Noon); },
       0,
       "m failed its health check on n1",
       "m holds data, and its health check failed on n1 at aaaaaaaaaaaa: the probe timed out. Setting it back to the "
       "version that ran healthy would lose the writes made since; leaving it stopped keeps the data as it is.",
       {"restore | Restore it | the node is set back to the last healthy version and the newer writes are lost",
        "leave-stopped | Leave it stopped | the module stays as it is on the node and the data is kept"},
       "the module stays as it is on the node"},
      recordCase("recreates", "", "recreates a container"),
      recordCase("moves-data", "", "moves the module's data"),
      recordCase("cannot-judge", "the volume is new", "cannot be judged: the volume is new"),
      // Judgements that need no person leave an empty phrase behind.
      recordCase("neither", "nothing moves", ""),
      {"backup",
       backup,
       [&] { return BackupAsk(backup, "n1", "m", FP, digestOf('d'), "disk full", 2, Noon); },
       2,
       "The backup of m failed on n1",
       "The backup before applying m at aaaaaaaaaaaa on n1 failed: disk full. m keeps running what it has until you "
       "answer. (composition " +
           digestOf('d') + ")",
       {"again | Back up again | the node tries the backup again before it applies",
        "skip | Go on without a backup | the node applies the new version without a backup"},
       "the module keeps running what it has"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AssignerAsk a = c.make();
    EXPECT_EQ(a.Asking, c.asking);
    // The expected id is computed from the case's key and asking, so this checks which two values
    // the builder passed on, not the form of the id.
    EXPECT_EQ(a.Ask.ID, delivery::AskingID(c.key, c.asking));
    EXPECT_EQ(a.Ask.Headline, c.headline);
    EXPECT_EQ(a.Ask.Explanation, c.explanation);
    // Flattens the options so that their order, number and texts are compared in one step. The
    // line leaves out Level and Binds, which are therefore checked separately inside the loop.
    std::vector<std::string> options;
    for (const asks::Option& o : a.Ask.Options) {
      options.push_back(line(o));
      EXPECT_EQ(o.Level, asks::Acknowledge) << o.ID;
      EXPECT_EQ(o.Binds, "") << o.ID;
    }
    EXPECT_EQ(options, c.options);
    EXPECT_EQ(a.Ask.OnExpiry, c.onExpiry);
    EXPECT_EQ(a.Ask.Who, "operator");
    // Spells out AskLasts independently: 7 days of 24 hours are 168 hours after the time passed
    // in.
    EXPECT_TRUE(a.Ask.Expires.SameRepresentation(Noon.Add(168 * Hour)));
    EXPECT_EQ(a.Ask.About, c.key);
    EXPECT_FALSE(a.Ask.Urgent);
    // The joined text is empty only if all three fields are.
    EXPECT_EQ(a.Ask.Whole + a.Ask.Details + a.Ask.WholeDetails, "");
    EXPECT_TRUE(a.Ask.Check(Noon)) << a.Ask.Check(Noon).error().Text();
    auto bytes = delivery::EncodeAssignerAsk(c.key, a);
    // An assertion rather than an expectation, since the next step dereferences the result. A
    // failure here ends the whole test, so the cases after it do not run.
    ASSERT_TRUE(bytes) << bytes.error().Text();
    auto back = delivery::DecodeAssignerAsk(c.key, *bytes);
    ASSERT_TRUE(back) << back.error().Text();
    // Compares the whole ask, so a field lost or changed between encoding and decoding fails here
    // even if no check above names it.
    EXPECT_EQ(back->Ask, a.Ask);
  }
}

TEST(Asks, EveryNewHoldOfAKeyIsAskedUnderAnIdOfItsOwn) {
  const std::string key = keyOr(delivery::HoldAskKey("m", FP));
  const Time second = Noon.Add(platform::clock::Second);
  // Dividing milliseconds by 1000 gives whole seconds, so the two askings are 1772366400 and
  // 1772366401. One second is the smallest step that changes the number; two holds of a key within
  // the same second would share an id.
  AssignerAsk first = HoldAsk(key, "m", FP, "n1", "w", Noon.UnixMilli() / 1000, Noon);
  AssignerAsk again = HoldAsk(key, "m", FP, "n1", "w", second.UnixMilli() / 1000, second);
  // An answer's warrant names the id of the asking it answers, so one given
  // to the first no longer matches once the second is stored.
  EXPECT_NE(first.Ask.ID, again.Ask.ID);
  // Both asks have to be accepted under the one key, because the second is stored where the first
  // was.
  EXPECT_TRUE(delivery::EncodeAssignerAsk(key, first));
  EXPECT_TRUE(delivery::EncodeAssignerAsk(key, again));
}

TEST(Asks, TheBackupAskGivesItsCompositionBack) {
  const std::string key = keyOr(delivery::BackupAskKey("n1", "m", FP));
  EXPECT_EQ(BackupAskDigest(BackupAsk(key, "n1", "m", FP, digestOf('d'), "disk full", 0, Noon)), digestOf('d'));
  // The node's own words come first and may name a composition of the same
  // form; the one the ask was made for closes it.
  EXPECT_EQ(
      BackupAskDigest(BackupAsk(key, "n1", "m", FP, digestOf('d'), "(composition " + digestOf('e') + ")", 0, Noon)),
      digestOf('d'));
  const std::string hold = keyOr(delivery::HoldAskKey("m", FP));
  // A hold ask has no composition phrase in its explanation, so nothing matches and the result is
  // empty rather than an error.
  EXPECT_EQ(BackupAskDigest(HoldAsk(hold, "m", FP, "n1", "w", 0, Noon)), "");
  // Not a digest: upper-case digits, or too few.
  EXPECT_EQ(BackupAskDigest(BackupAsk(key, "n1", "m", FP, "sha256:" + std::string(64, 'D'), "w", 0, Noon)), "");
  EXPECT_EQ(BackupAskDigest(BackupAsk(key, "n1", "m", FP, "sha256:" + std::string(63, 'd'), "w", 0, Noon)), "");
}

TEST(Asks, BackupAskingsSkipTheNumberThatWouldRepeatTheFirstId) {
  // Pairs of the last asking and the next one. Any negative number starts at 0, and both 0 and 1
  // lead to 2.
  const std::vector<std::pair<int64_t, int64_t>> cases = {{-5, 0}, {-1, 0}, {0, 2}, {1, 2}, {2, 3}, {9, 10}};
  const std::string key = keyOr(delivery::BackupAskKey("n1", "m", FP));
  for (auto [after, next] : cases) {
    EXPECT_EQ(NextBackupAsking(after), next) << "after " << after;
    // A negative number stands for no earlier ask, so there is no id to differ from and only the
    // next number is checked.
    if (after >= 0) {
      EXPECT_NE(delivery::AskingID(key, NextBackupAsking(after)), delivery::AskingID(key, after));
    }
  }
  EXPECT_EQ(BackupAnswerWords("again", 0), R"(the operator answered "again" to the backup ask (asking 1))");
  EXPECT_EQ(BackupAnswerWords("skip", 2), R"(the operator answered "skip" to the backup ask (asking 3))");
  // A quote mark inside the option comes out escaped, so the quoted part still ends where the
  // option does.
  EXPECT_EQ(BackupAnswerWords("a\"b", 0), R"(the operator answered "a\"b" to the backup ask (asking 1))");
}

}  // namespace
}  // namespace vorl::assign
