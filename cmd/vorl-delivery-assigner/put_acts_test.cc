// The put acts: the bus's snapshot as the backup holder reports it, the
// warrant call, the event "put" once per new step, and the tasks' ends.
#include "cmd/vorl-delivery-assigner/put_acts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "cmd/vorl-delivery-assigner/puts_test_util.h"

namespace vorl::assigner {
namespace {

namespace clock = platform::clock;
namespace delivery = sdk::delivery;
namespace json = platform::json;

using namespace std::chrono_literals;
using puttest::FakeCaller;
using puttest::Logs;
using puttest::Wakes;

// Shortens the snapshot's limits for one test.
class Limits {
 public:
  // The old limits are copied by the initialisers before the body overwrites them, so the
  // destructor can put them back even when an ASSERT leaves the test early.
  Limits(clock::Duration within, clock::Duration look) : within_(SnapshotWithin), look_(snapshotLook) {
    SnapshotWithin = within;
    snapshotLook = look;
  }
  ~Limits() {
    SnapshotWithin = within_;
    snapshotLook = look_;
  }

 private:
  clock::Duration within_, look_;
};

// The time is put in as raw JSON, without quotes of its own, so that a case can pass null; a real
// time comes quoted from at().
std::string item(const std::string& name, const std::string& lastBackup, const std::string& error = "") {
  return R"({"item":")" + name + R"(","last_backup":)" + lastBackup + R"(,"error":")" + error + R"("})";
}
std::string at(const clock::Time& t) { return "\"" + t.FormatRFC3339Nano() + "\""; }

TEST(Identity, KeyAtSignAndTheTimeInUTCWithItsFractionTrimmed) {
  struct Case {
    clock::Time at;
    std::string want;
  };
  // Half a second keeps one digit, .5, its trailing zeros dropped; 12:30 at an offset of 3600
  // seconds becomes 11:30Z with no fraction at all; 123456789 nanoseconds keep all nine digits.
  const Case cases[] = {
      {clock::Time::Date(2026, 12, 26, 11, 0, 0, 500'000'000), "n1.m@2026-12-26T11:00:00.5Z"},
      {clock::Time::Date(2026, 12, 26, 12, 30, 0, 0, 3600), "n1.m@2026-12-26T11:30:00Z"},
      {clock::Time::Date(2026, 12, 26, 11, 0, 0, 123'456'789), "n1.m@2026-12-26T11:00:00.123456789Z"},
  };
  for (const Case& c : cases) {
    // Only the time is set, since identity reads nothing else of the put.
    delivery::Put p;
    p.At = c.at;
    EXPECT_EQ(identity("n1.m", p), c.want);
  }
}

// Needs three looks: a refused call, a reply that is no list, then a report whose first fitting
// item sits in the second entry for "bus". So it also shows that neither a bad look nor an entry
// without a fit ends the search.
TEST(SnapshotTheBus, TheFirstFittingItemAfterTheAskGivesTheWords) {
  // Three looks with ten milliseconds between them take far less than the five seconds allowed, so
  // the deadline plays no part here.
  Limits limits(5 * clock::Second, 10 * clock::Millisecond);
  FakeCaller bus;
  Wakes wakes;
  Logs logs;
  PutActs acts(Context{}, bus, wakes.fn(), logs.fn());
  // An hour on either side of now keeps both times clear of the start, which snapshotTheBus takes
  // itself a moment later.
  const clock::Time later = clock::Time::Now().Add(clock::Hour);
  const clock::Time earlier = clock::Time::Now().Add(-clock::Hour);
  std::atomic<int> looks = 0;
  bus.answer([&](const std::string&, const std::string& key, const std::string&) -> Result<json::Raw> {
    // The ask's reply is not read, only whether it succeeded; the next test answers null instead.
    if (key == "seat:node-backup.now") return json::Raw{"true"};
    int n = ++looks;
    if (n == 1) return Fail("the holder is busy");  // counts as nothing yet
    if (n == 2) return json::Raw{"{\"not\":\"a list\"}"};
    // An older backup, one without a time, one with an error and another
    // module's are passed over; of two fitting items the first counts.
    return json::Raw{"[{\"module\":\"other\",\"data\":[" + item("x", at(later)) + "]}," +
                     "{\"module\":\"bus\",\"data\":[" + item("old", at(earlier)) + "," + item("none", "null") + "," +
                     item("bad", at(later), "disk full") + "]}," + "{\"module\":\"bus\",\"data\":[" +
                     item("streams", at(later)) + "," + item("second", at(later)) + "]}]"};
  });
  Result<std::string> words = acts.snapshotTheBus(Context{}, "n1", "bus");
  ASSERT_TRUE(words) << words.error().Text();
  EXPECT_EQ(*words, "n1's restore point of bus (streams) taken " + later.UTC().FormatRFC3339());
  // The third look gave the words and ended the loop at once.
  EXPECT_EQ(looks.load(), 3);
  std::vector<std::string> calls = bus.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], R"(n1 seat:node-backup.now {"module":"bus"})");
  EXPECT_EQ(calls[1], "n1 seat:node-backup.backed-up {}");
}

TEST(SnapshotTheBus, FailsWhenNotAskedWhenNothingFitsInTimeAndWhenTheContextEnds) {
  FakeCaller bus;
  Wakes wakes;
  Logs logs;
  PutActs acts(Context{}, bus, wakes.fn(), logs.fn());

  // No answer is set on the fake yet, so the ask itself fails and no report is looked at.
  Result<std::string> notAsked = acts.snapshotTheBus(Context{}, "n1", "bus");
  ASSERT_FALSE(notAsked);
  EXPECT_EQ(notAsked.error().Text(), "n1's backup holder was not asked to take the bus's snapshot: nobody answers");
  // The wrapped error keeps the bus's own error as its cause beside the text.
  EXPECT_NE(notAsked.error().Cause(), nullptr);

  const clock::Time earlier = clock::Time::Now().Add(-clock::Hour);
  std::atomic<int> looks = 0;
  bus.answer([&](const std::string&, const std::string& key, const std::string&) -> Result<json::Raw> {
    if (key == "seat:node-backup.now") return json::Raw{"null"};
    ++looks;
    // The one item is always an hour older than the ask, so no look can succeed and only the
    // deadline or the context ends the loop.
    return json::Raw{"[{\"module\":\"bus\",\"data\":[" + item("streams", at(earlier)) + "]}]"};
  });
  {
    // The looks fall at about 0, 20, 40 and 60 milliseconds, and the loop gives up after the first
    // one that ends past 60.
    Limits limits(60 * clock::Millisecond, 20 * clock::Millisecond);
    Result<std::string> late = acts.snapshotTheBus(Context{}, "n1", "bus");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().Text(), "n1's backup holder did not say the bus's snapshot was taken within 60ms");
    EXPECT_GE(looks.load(), 3) << "the last look comes after the deadline";
  }
  {
    // With an hour for both limits the wait after the first look can end in time only through the
    // context.
    Limits limits(clock::Hour, clock::Hour);
    auto [ctx, cancel] = platform::context::WithCancel(Context{});
    // Declared after cancel, so it is joined before the cancel it holds by reference goes.
    std::jthread stopper([&cancel] {
      std::this_thread::sleep_for(50ms);
      cancel();
    });
    Result<std::string> ended = acts.snapshotTheBus(ctx, "n1", "bus");
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().Text(), "context canceled");
  }
}

TEST(PutActs, ASnapshotRunsOncePerPutAndEveryEndWakesTheLoop) {
  FakeCaller bus;
  Wakes wakes;
  Logs logs;
  // Declared before acts, as are the condition variable, the flag and the list: the tasks use them
  // by reference, and the destructor of acts waits for the tasks before these go.
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::vector<std::string> asked;
  PutActs acts(Context{}, bus, wakes.fn(), logs.fn(),
               [&](const Context&, const std::string& node, const std::string& module) -> Result<std::string> {
                 std::unique_lock lock(mu);
                 asked.push_back(node + "/" + module);
                 // The wait gives up the mutex, so both tasks can be held here together until the
                 // test releases them.
                 cv.wait(lock, [&] { return release; });
                 if (module == "fails") return Fail("the holder refused");
                 return std::string("taken");
               });

  acts.snap("n1.bus@t1", "n1", "bus");
  // Holds whether or not the task has begun, because snap sets the flag itself before it returns.
  EXPECT_TRUE(acts.state("n1.bus@t1").snapping);
  acts.snap("n1.bus@t1", "n1", "bus");  // runs already
  acts.snap("n1.fails@t1", "n1", "fails");
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  // Three calls but two wakes: the repeated identity started no task.
  ASSERT_TRUE(wakes.waitFor(2));

  PutActs::Snap taken = acts.state("n1.bus@t1");
  EXPECT_EQ(taken.snapped, "taken");
  EXPECT_FALSE(taken.snapping);
  EXPECT_EQ(taken.failed, "");
  EXPECT_EQ(acts.state("n1.fails@t1").failed, "the holder refused");
  EXPECT_EQ(acts.state("n1.other@t1").snapping, false);

  // Taken or failed, a put's snapshot is never asked for again; a new put
  // of the same node and module is another identity.
  acts.snap("n1.bus@t1", "n1", "bus");
  acts.snap("n1.fails@t1", "n1", "fails");
  // The release flag is still true, so this snapshot ends without being held.
  acts.snap("n1.bus@t2", "n1", "bus");
  ASSERT_TRUE(wakes.waitFor(3));
  std::lock_guard lock(mu);
  // The snapshots of two puts run side by side, so they are asked in either
  // order.
  std::vector<std::string> each = asked;
  std::sort(each.begin(), each.end());
  // One "n1/bus" for each of t1 and t2 and one "n1/fails"; the repeats after the end added
  // nothing.
  EXPECT_EQ(each, (std::vector<std::string>{"n1/bus", "n1/bus", "n1/fails"}));
}

TEST(PutActs, TheRunsEndStopsAWaitingSnapshotAndRecordsItsError) {
  // Declared first, so it goes last: the limits are put back only after acts has waited for the
  // task that reads them.
  Limits limits(clock::Hour, clock::Hour);
  FakeCaller bus;
  bus.answer(
      [](const std::string&, const std::string&, const std::string&) -> Result<json::Raw> { return json::Raw{"[]"}; });
  Wakes wakes;
  Logs logs;
  auto [run, cancel] = platform::context::WithCancel(Context{});
  PutActs acts(run, bus, wakes.fn(), logs.fn());
  acts.snap("n1.bus@t1", "n1", "bus");
  // Ends the run's context, whose child the snapshot waits on. Should this come before the task
  // begins, its first wait returns at once with the same error.
  cancel();
  ASSERT_TRUE(wakes.waitFor(1));
  EXPECT_EQ(acts.state("n1.bus@t1").failed, "context canceled");
  acts.Shutdown();
}

TEST(PutActs, AWarrantIsCalledOnceAndOnlyItsFailureIsRecordedAndWakes) {
  FakeCaller bus;
  Wakes wakes;
  Logs logs;
  PutActs acts(Context{}, bus, wakes.fn(), logs.fn());
  // The ask id in the body decides the reply, so both outcomes can be tested with calls running
  // side by side.
  bus.answer([](const std::string&, const std::string&, const std::string& body) -> Result<json::Raw> {
    if (body.find("fine") != std::string::npos) return json::Raw{"true"};
    return Fail("the log is closed");
  });
  acts.warrant("n1.bus@t1", "record-fine");
  acts.warrant("n1.bus@t2", "record-refused");
  acts.warrant("n1.bus@t2", "record-refused");
  ASSERT_TRUE(wakes.waitFor(1));
  acts.Shutdown();  // waits for the successful call's task too
  // Read after Shutdown, when the successful call has ended too and could no longer add a late
  // wake.
  EXPECT_EQ(wakes.count(), 1);
  EXPECT_EQ(acts.warrantFailed("n1.bus@t1"), "");
  EXPECT_EQ(acts.warrantFailed("n1.bus@t2"),
            "the warrant record-refused is not recorded in the controller's hand-act log: the log is closed");
  EXPECT_EQ(logs.lines(), (std::vector<std::string>{"the put's warrant record-refused is not recorded in the "
                                                    "hand-act log: the log is closed"}));
  std::vector<std::string> calls = bus.calls();
  // Sorted because the two tasks may reach the bus in either order. The lines begin with the verb
  // and no node, since a warrant goes through Call and not CallOn.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{
                       R"(seat:vorl-controller.warranted {"asker":"vorl-delivery-teller","ask":"record-fine"})",
                       R"(seat:vorl-controller.warranted {"asker":"vorl-delivery-teller","ask":"record-refused"})"}));
}

TEST(PutActs, SayEmitsEachNewStepOrWordsOnceByPutKey) {
  FakeCaller bus;
  Wakes wakes;
  Logs logs;
  PutActs acts(Context{}, bus, wakes.fn(), logs.fn());
  delivery::Put p;
  p.FP = puttest::fpOf('a');
  p.Step = "build";
  p.Words = "waits";
  acts.say("n1.m", p);
  acts.say("n1.m", p);
  p.Words = "waits more";
  acts.say("n1.m", p);
  p.Step = "wanted";
  p.Hold = true;
  // Composed is set only from here on, so the first two events lack the field and the third has
  // it.
  p.Composed = puttest::digestOf('d');
  acts.say("n1.m", p);
  // A new put of the same key whose first step and words are the last said
  // is not said again; an own key is no put.
  acts.say("n1.m", p);
  acts.say("n1.node", p);
  const std::string fp = puttest::fpOf('a');
  // Six calls give three events: the first, the one with new words and the one with the new step.
  EXPECT_EQ(
      bus.emitted(),
      (std::vector<std::string>{
          R"(put {"node":"n1","module":"m","fp":")" + fp + R"(","hold":false,"step":"build","words":"waits"})",
          R"(put {"node":"n1","module":"m","fp":")" + fp + R"(","hold":false,"step":"build","words":"waits more"})",
          R"(put {"node":"n1","module":"m","fp":")" + fp + R"(","hold":true,"step":"wanted","words":"waits more",)" +
              R"("composed":")" + puttest::digestOf('d') + R"("})"}));

  bus.failEmits("no stream");
  p.Step = "holding";
  acts.say("n1.m", p);
  // The step was remembered although its emit failed, so this repeat neither emits nor logs, and
  // one line is left.
  acts.say("n1.m", p);
  EXPECT_EQ(logs.lines(), (std::vector<std::string>{"the put n1.m's step holding is not said as an event: no stream"}));
}

}  // namespace
}  // namespace vorl::assigner
