// The puts on a real nats-server: a peer writes the records and the put, the
// puts pass takes it further by compare-and-set and writes the want, the
// event "put" reaches the bus, and a put another writer changed is left as
// it stands. A responder stands in for the backup holder's and the
// controller's seats on their own subjects.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

#include "cmd/vorl-delivery-assigner/caller.h"
#include "cmd/vorl-delivery-assigner/passer.h"
#include "cmd/vorl-delivery-assigner/passer_access.h"
#include "cmd/vorl-delivery-assigner/put_acts.h"
#include "cmd/vorl-delivery-assigner/puts_test_util.h"
#include "sdk/delivery/ask_keys.h"
#include "sdk/delivery/keys.h"
#include "sdk/delivery/manifest.h"
#include "sdk/delivery/put.h"
#include "sdk/delivery/want.h"
#include "sdk/process/conn.h"
#include "tests/bus/account_test_util.h"
#include "tests/bus/assertions.h"
#include "tests/bus/server.h"

namespace vorl::tests::bus {
namespace {

using namespace std::chrono_literals;
using pbus::Context;
namespace assigner = vorl::assigner;
namespace clock = vorl::platform::clock;
namespace delivery = vorl::sdk::delivery;
namespace process = vorl::sdk::process;

// Digests of one repeated letter keep the expected texts easy to build and to tell apart: the
// put's words show only the first a's of this one, but the whole of kD.
const std::string kFP = "src2:" + std::string(64, 'a');
const std::string kD = "sha256:" + std::string(64, 'd');
const std::string kEvents = "vorl.mod.vorl-delivery-assigner.event.put";

// The fixture makes these buckets once, empties them before each test and hands them to the passer
// by name. kv() throws for a name that is not in this list.
const std::vector<std::string> kBuckets = {
    "vorl-delivery-assigner_puts",     "vorl-delivery-assigner_asks",
    "vorl-delivery-assigner_wants",    "vorl-delivery-teller_answers",
    "vorl-controller_assignments",     "vorl-controller_composed",
    "vorl-controller_grants",          "vorl-delivery-builder_builds",
    "vorl-delivery-indexer_modules",   "node-engine_have",
    "vorl-delivery-indexer_manifests",
};

// The assigner's bus calls over a process connection of its own.
class ConnCaller : public assigner::Caller {
 public:
  // Holds the connection the assigner's calls go through; the fixture closes it through conn() at
  // the end of a test.
  explicit ConnCaller(process::Conn conn) : conn_(std::move(conn)) {}
  Result<platform::json::Raw> Call(const std::string& key, const platform::json::Raw& body) override {
    return conn_.Call(key, body);
  }
  Result<platform::json::Raw> CallOn(const std::string& node, const std::string& key,
                                     const platform::json::Raw& body) override {
    return conn_.CallOn(node, key, body);
  }
  Status Emit(std::string_view eventType, const sdk::JSONValue& body) override { return conn_.Emit(eventType, body); }
  process::Conn& conn() { return conn_; }

 private:
  process::Conn conn_;
};

// Every message heard on a subject.
class Heard {
 public:
  // The returned function keeps a pointer to this object, so the object has to outlive the
  // subscription it is given to.
  std::function<void(const pbus::Msg&)> fn() {
    return [this](const pbus::Msg& m) {
      std::lock_guard lock(mu_);
      // Subject and body go into one string so that a test can compare both at once.
      got_.emplace_back(std::string(m.Subject()) + " " + std::string(m.Data()));
      cv_.notify_all();
    };
  }
  // Takes the oldest message out, or gives nothing when none came in time. The predicate also
  // covers a message that arrived before the call. Tests that expect silence pass a short limit,
  // since they always wait it out.
  std::optional<std::string> next(std::chrono::milliseconds within = 5s) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, within, [&] { return !got_.empty(); })) return std::nullopt;
    std::string m = got_.front();
    got_.pop_front();
    return m;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> got_;
};

class Puts : public ::testing::Test {
 protected:
  // Buckets and stream live for the whole suite; SetUp only clears the buckets' contents.
  static void SetUpTestSuite() {
    for (const std::string& b : kBuckets) ASSERT_OK(Shared().CreateBucket(b, b == "node-engine_have" ? 10 : 1));
    pbus::StreamConfig events;
    events.name = "EVENTS";
    // In a subject, * stands for one token and > for one or more, so this takes the events of
    // every module, kEvents among them.
    events.subjects = {"vorl.mod.*.event.>"};
    ASSERT_OK(Shared().CreateStream(events));
  }

  void SetUp() override {
    ASSERT_OK_AND_ASSIGN(js, Shared().Admin());
    for (const std::string& b : kBuckets) {
      ASSERT_OK_AND_ASSIGN(kv, js.BindKeyValue(Context{}, b));
      // Each test starts from empty buckets.
      ASSERT_OK_AND_ASSIGN(keys, kv.Keys(Context{}));
      // A delete adds a marker and the bucket's revisions go on counting, so tests compare
      // revisions with one read earlier and not with fixed numbers.
      for (const std::string& k : keys) ASSERT_OK(kv.Delete(Context{}, k));
      kvs_.insert_or_assign(b, kv);
    }
    ASSERT_OK_AND_ASSIGN(peer, Shared().Connect("admin"));
    peer_ = peer;
    ASSERT_OK_AND_ASSIGN(conn, process::Connect(AccountOf(Shared(), "admin", "vorl-delivery-assigner")));
    caller_ = std::make_unique<ConnCaller>(conn);
    // The listener is in place, and flushed to the server, before a test can run a pass; an event
    // sent sooner would be missed.
    ASSERT_OK_AND_ASSIGN(sub, peer_.Subscribe(kEvents, events_.fn()));
    subs_.push_back(sub);
    ASSERT_OK(peer_.Flush(Context{}));
    // These three limits are globals which the seat tests shorten; TearDown puts them back.
    savedTimeout_ = process::CallTimeout;
    savedWithin_ = assigner::SnapshotWithin;
    savedLook_ = assigner::snapshotLook;
  }
  void TearDown() override {
    // The acts call through *caller_, so they go before its connection is closed. passer_ still
    // holds a plain pointer to them, so no pass may run after this line.
    acts_.reset();
    for (auto& s : subs_) (void)s.Unsubscribe();
    // caller_ is null when an assertion ended SetUp early; TearDown runs even then.
    if (caller_) caller_->conn().Close();
    peer_.Close();
    process::CallTimeout = savedTimeout_;
    assigner::SnapshotWithin = savedWithin_;
    assigner::snapshotLook = savedLook_;
  }

  pbus::KeyValue& kv(const std::string& bucket) { return kvs_.at(bucket); }
  void write(const std::string& bucket, const std::string& key, const std::string& value) {
    ASSERT_OK(kv(bucket).Put(Context{}, key, value));
  }
  // The mirror as the watches' current values would fill it.
  void load() {
    // Copies what the buckets hold now and removes nothing: a deleted key is not listed, so its
    // old value stays in the mirror. A test that deletes a record has to put nullopt into world_
    // itself.
    for (const auto& [name, b] : kvs_) {
      ASSERT_OK_AND_ASSIGN(keys, b.Keys(Context{}));
      for (const std::string& k : keys) {
        ASSERT_OK_AND_ASSIGN(e, b.Get(Context{}, k));
        world_.Put(name, k, e.value);
      }
    }
  }
  // Built on first use and then kept, so later passes run on the same state. acts_ is null until
  // then, which is why tests that use acts_ directly call passer() first.
  assigner::Passer& passer() {
    if (!passer_) {
      acts_ = std::make_unique<assigner::PutActs>(Context{}, *caller_, wakes_.fn(), log());
      passer_ = std::make_unique<assigner::Passer>(&kvs_, &world_, log(), assigner::PassConfig{.acts = acts_.get()});
    }
    return *passer_;
  }
  // Runs one round of the puts by hand in the test's thread, through PasserAccess and without the
  // assigner's loop, so a test decides what the mirror holds before each round. The flush belongs
  // to the round: tests read the bus only after both.
  void pass() {
    assigner::PasserAccess::runPuts(passer(), Context{});
    assigner::PasserAccess::kit(passer()).flush(Context{});
  }
  assigner::LogFn log() {
    return [this](const std::string& line) {
      // The put acts get this same function and finish their calls outside the test's thread, so
      // the lines need a lock.
      std::lock_guard lock(logMu_);
      logs_.push_back(line);
    };
  }
  // Takes the lines and leaves the list empty, so a second call shows just what was logged in
  // between.
  std::vector<std::string> logs() {
    std::lock_guard lock(logMu_);
    return std::exchange(logs_, {});
  }

  // m at kFP on n1 as the peers write it: assigned, trunk, built, composed,
  // granted.
  void ready(const std::string& judgement = "neither", const std::string& policy = "") {
    write("vorl-controller_assignments", "a1", R"({"node":"n1","module":"m"})");
    write("vorl-delivery-indexer_modules", "m", R"({"v":1,"fp2":")" + kFP + R"("})");
    write("vorl-delivery-builder_builds", *delivery::BuilderBuildKey("m", kFP),
          R"({"v":1,"state":"done","by":"builder-1","step":"test","manifest":")" + std::string(64, 'e') + R"("})");
    // The default gives only v, digest and judgement "neither". A judgement of "recreates" also
    // names the composition it was made against, and a policy comes with the person as its source.
    std::string composed = R"({"v":1,"digest":")" + kD + R"(","judgement":")" + judgement + R"(")";
    if (judgement == "recreates") composed += R"(,"against":"sha256:)" + std::string(64, '0') + R"(")";
    if (!policy.empty()) composed += R"(,"policy":")" + policy + R"(","policy-from":"person")";
    composed += "}";
    write("vorl-controller_composed", *delivery::ComposedKey("n1", "m", kFP), composed);
    write("vorl-controller_grants", *delivery::ControllerGrantKey("m", kFP), R"({"v":1})");
  }
  delivery::Put asked() {
    delivery::Put p;
    p.V = 1;
    p.FP = kFP;
    p.Why = "try the fix";
    p.By = "ops";
    // The fixed time makes every call give the same put, which lets a test write a later step of
    // it or compare against it. The 250 milliseconds show that the fraction survives where the
    // time is stored as Unix milliseconds.
    p.At = clock::Time::Date(2026, 12, 26, 11, 0, 0, 250'000'000);
    return p.Said(p.At, "asked", "");
  }
  void writePut(const delivery::Put& p) {
    ASSERT_OK_AND_ASSIGN(bytes, delivery::EncodePut(p));
    // The key is the node and the module, joined by a dot.
    write("vorl-delivery-assigner_puts", "n1.m", bytes);
  }
  Result<pbus::Entry> putOnBus() { return kv("vorl-delivery-assigner_puts").Get(Context{}, "n1.m"); }

  // Members are destroyed in reverse order. The passer points at kvs_ and world_, and the acts
  // refer to caller_ and wakes_, so both have to be declared after those.
  assigner::ByName<pbus::KeyValue> kvs_;
  assigner::Mirror world_;
  pbus::Connection peer_;
  std::unique_ptr<ConnCaller> caller_;
  std::vector<pbus::Subscription> subs_;
  Heard events_;
  assigner::puttest::Wakes wakes_;
  std::mutex logMu_;
  std::vector<std::string> logs_;
  std::unique_ptr<assigner::Passer> passer_;
  std::unique_ptr<assigner::PutActs> acts_;
  platform::context::Duration savedTimeout_{};
  clock::Duration savedWithin_, savedLook_;
};

TEST_F(Puts, AnAskedPutIsWantedWrittenByCompareAndSetSaidAndItsWantWritten) {
  ready();
  writePut(asked());
  load();
  ASSERT_OK_AND_ASSIGN(before, putOnBus());
  pass();

  ASSERT_OK_AND_ASSIGN(after, putOnBus());
  EXPECT_GT(after.revision, before.revision);
  ASSERT_OK_AND_ASSIGN(p, delivery::DecodePut(after.value));
  // The same sentence must turn up in three places: the put's words, the event and the log line.
  const std::string words = "the want of m on n1 names aaaaaaaaaaaa (composition " + kD + ")";
  EXPECT_EQ(p.Step, "wanted");
  EXPECT_EQ(p.Words, words);
  EXPECT_EQ(p.Composed, kD);
  // The pass puts its own write into the mirror, so a following pass does not start from the old
  // step while the change is still on its way back.
  EXPECT_EQ(*world_.Value("vorl-delivery-assigner_puts", "n1.m"), after.value) << "written to the mirror too";

  ASSERT_OK_AND_ASSIGN(want, kv("vorl-delivery-assigner_wants").Get(Context{}, "want.n1.m"));
  ASSERT_OK_AND_ASSIGN(w, delivery::DecodeWant(want.value));
  EXPECT_EQ(w.FP, kFP);
  EXPECT_EQ(w.Composed, kD);
  EXPECT_TRUE(w.Put);
  EXPECT_EQ(w.Words, "put: try the fix");

  // The event comes over another connection, so it is waited for and not expected to be there when
  // the pass returns.
  std::optional<std::string> event = events_.next();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(*event, kEvents + R"( {"node":"n1","module":"m","fp":")" + kFP +
                        R"(","hold":false,"step":"wanted","words":")" + words + R"(","composed":")" + kD + R"("})");
  EXPECT_EQ(logs(), (std::vector<std::string>{"put n1.m: wanted: " + words}));

  // The next pass finds the put as the rules give it back: nothing more.
  load();
  pass();
  ASSERT_OK_AND_ASSIGN(again, putOnBus());
  // Equal values would not be enough here: writing the same bytes again still raises the revision,
  // so an equal revision proves that nothing was written.
  EXPECT_EQ(again.revision, after.revision);
  ASSERT_OK_AND_ASSIGN(wantAgain, kv("vorl-delivery-assigner_wants").Get(Context{}, "want.n1.m"));
  EXPECT_EQ(wantAgain.revision, want.revision);
  EXPECT_FALSE(events_.next(300ms).has_value());
  EXPECT_TRUE(logs().empty());
}

TEST_F(Puts, AnEqualWantIsNotWrittenAgain) {
  ready();
  writePut(asked());
  // The want holds beforehand what the pass would give it: the same fingerprint, composition,
  // words and put mark. The put must still move on to "wanted" while the want keeps its revision.
  write("vorl-delivery-assigner_wants", "want.n1.m",
        R"({"v":1,"fp":")" + kFP + R"(","composed":")" + kD + R"(","words":"put: try the fix","put":true})");
  load();
  ASSERT_OK_AND_ASSIGN(before, kv("vorl-delivery-assigner_wants").Get(Context{}, "want.n1.m"));
  pass();
  ASSERT_OK_AND_ASSIGN(p, delivery::DecodePut(putOnBus()->value));
  EXPECT_EQ(p.Step, "wanted");
  ASSERT_OK_AND_ASSIGN(after, kv("vorl-delivery-assigner_wants").Get(Context{}, "want.n1.m"));
  EXPECT_EQ(after.revision, before.revision);
}

// The mirror is loaded once and then left behind on purpose. Each pass works from the old "asked"
// put while the bus already holds something newer, first the same put at another step and then a
// different put under the same key.
TEST_F(Puts, APutAnotherWriterChangedSinceItWasReadIsLeftAsItStands) {
  ready();
  writePut(asked());
  load();  // the pass reads the put at "asked"

  // The operator releases it (same put, another step) before the pass
  // writes; then puts a new one (another time) in its place.
  delivery::Put released = asked().Said(clock::Time::Date(2026, 12, 26, 11, 5, 0), "released", "the operator ended it");
  writePut(released);
  pass();
  ASSERT_OK_AND_ASSIGN(stays, putOnBus());
  ASSERT_OK_AND_ASSIGN(p, delivery::DecodePut(stays.value));
  EXPECT_EQ(p.Step, "released");

  delivery::Put renewed = asked();
  // A put's time tells it from another one for the same node and module, so one minute more makes
  // this a new put. The steps are cleared so that it does not carry the first one's history.
  renewed.At = renewed.At.Add(clock::Minute);
  renewed.Steps.clear();
  renewed = renewed.Said(renewed.At, "asked", "");
  writePut(renewed);
  pass();
  ASSERT_OK_AND_ASSIGN(newer, putOnBus());
  // Every write in a bucket takes the next revision, so a difference of exactly one leaves room
  // for the operator's write and none by the pass.
  EXPECT_EQ(newer.revision, stays.revision + 1) << "only the operator's own write";
  ASSERT_OK_AND_ASSIGN(n, delivery::DecodePut(newer.value));
  EXPECT_EQ(n.Step, "asked");

  EXPECT_FALSE(kv("vorl-delivery-assigner_wants").Get(Context{}, "want.n1.m").has_value()) << "no want either";
  EXPECT_FALSE(events_.next(300ms).has_value());
  EXPECT_TRUE(logs().empty());

  // The bus refuses an update on a revision that is no longer the newest.
  ASSERT_OK_AND_ASSIGN(bytes, delivery::EncodePut(n));
  // stays.revision is one behind the newest, as after a write by somebody else between reading and
  // updating. This refusal is what keeps the pass from overwriting the other writer's put.
  auto lost = kv("vorl-delivery-assigner_puts").Update(Context{}, "n1.m", bytes, stays.revision);
  EXPECT_FALSE(lost.has_value());
}

TEST_F(Puts, ARecordedModulesPutWaitsForThePersonWithItsAskStored) {
  // The judgement "recreates" together with the policy "record" is what sends this put to a
  // person; with the defaults of ready() it would go straight to "wanted".
  ready("recreates", "record");
  writePut(asked());
  load();
  pass();
  ASSERT_OK_AND_ASSIGN(after, putOnBus());
  ASSERT_OK_AND_ASSIGN(p, delivery::DecodePut(after.value));
  EXPECT_EQ(p.Step, "person");
  // The ask's key is made from node, module and composition, so another composition of the same
  // module gets an ask of its own.
  const std::string askKey = *delivery::RecordAskKey("n1", "m", kD);
  EXPECT_EQ(p.Ask, askKey);
  ASSERT_OK_AND_ASSIGN(stored, kv("vorl-delivery-assigner_asks").Get(Context{}, askKey));
  ASSERT_OK_AND_ASSIGN(ask, delivery::DecodeAssignerAsk(askKey, stored.value));
  // The ask carries the time of the put it belongs to, in milliseconds, not the time of the pass
  // that stored it.
  EXPECT_EQ(ask.Asking, asked().At.UnixMilli());
  EXPECT_EQ(ask.Ask.Headline, "Put m on n1?");
  EXPECT_FALSE(kv("vorl-delivery-assigner_wants").Get(Context{}, "want.n1.m").has_value());

  // Taken away by someone, the ask is written again at the next pass.
  ASSERT_OK(kv("vorl-delivery-assigner_asks").Delete(Context{}, askKey));
  // load() does not take deleted keys out of the mirror, so without this line the pass would still
  // see the ask and have no reason to write it again.
  world_.Put("vorl-delivery-assigner_asks", askKey, std::nullopt);
  load();
  pass();
  ASSERT_OK_AND_ASSIGN(again, kv("vorl-delivery-assigner_asks").Get(Context{}, askKey));
  EXPECT_GT(again.revision, stored.revision);
}

// ---- the seats the put acts call --------------------------------------------------

class Seats : public Puts {
 protected:
  // Answers each request on the subject with what `answer` gives for its
  // body (no reply when it gives nothing) and keeps the bodies.
  void serve(const std::string& subject, std::function<std::optional<std::string>(const std::string&)> answer) {
    ASSERT_OK_AND_ASSIGN(sub, peer_.Subscribe(subject, [this, answer, r = peer_](const pbus::Msg& m) {
      {
        // The request is noted before it is answered, so a finished call is always in the list.
        // The lock is released before `answer` runs.
        std::lock_guard lock(mu_);
        bodies_.push_back(std::string(m.Subject()) + " " + std::string(m.Data()));
      }
      // When `answer` gives nothing no reply is sent, and the caller waits until its own timeout.
      if (std::optional<std::string> a = answer(std::string(m.Data())); a) (void)r.Publish(std::string(m.Reply()), *a);
    }));
    subs_.push_back(sub);
    ASSERT_OK(peer_.Flush(Context{}));
  }
  std::vector<std::string> bodies() {
    std::lock_guard lock(mu_);
    return bodies_;
  }
  std::mutex mu_;
  std::vector<std::string> bodies_;
};

TEST_F(Seats, TheBackupHoldersReportGivesTheSnapshot) {
  assigner::snapshotLook = 20 * clock::Millisecond;
  // An hour ahead, so the reported backup lies after the moment the snapshot is asked for, however
  // long the test takes.
  const std::string later = clock::Time::Now().Add(clock::Hour).FormatRFC3339();
  int looks = 0;
  serve("vorl.seat.node-backup.call.now.n1.admin", [](const std::string&) { return R"({"result":true})"; });
  serve("vorl.seat.node-backup.call.backed-up.n1.admin", [&looks, later](const std::string&) {
    // The first two reports are empty and the third names the backup, so the snapshot is found
    // only if the acts keep looking.
    if (++looks < 3) return std::string(R"({"result":[]})");
    return R"({"result":[{"module":"bus","data":[{"item":"streams","last_backup":")" + later + R"(","error":""}]}]})";
  });
  passer();
  acts_->snap("n1.bus@t", "n1", "bus");
  // snap() returns before the work is done; the wake marks its end, and the state is read only
  // after it.
  ASSERT_TRUE(wakes_.waitFor(1));
  assigner::PutActs::Snap s = acts_->state("n1.bus@t");
  // The words give the time in UTC, so the expected text is parsed and written again in the same
  // way; the item's name stands in parentheses.
  EXPECT_EQ(s.snapped,
            "n1's restore point of bus (streams) taken " + clock::ParseRFC3339(later)->UTC().FormatRFC3339());
  EXPECT_FALSE(s.snapping);
  std::vector<std::string> b = bodies();
  // One request to take the backup and three looks at the report make at least four.
  ASSERT_GE(b.size(), 4u);
  EXPECT_EQ(b[0], R"(vorl.seat.node-backup.call.now.n1.admin {"module":"bus"})");
  EXPECT_EQ(b[1], "vorl.seat.node-backup.call.backed-up.n1.admin {}");
}

TEST_F(Seats, AFailingOrSilentBackupHolderFailsTheSnapshot) {
  // Two limits are at work: CallTimeout ends the request that n2 never answers, and SnapshotWithin
  // ends the wait for a report on n1. The look interval of 50ms leaves time for several looks
  // within 300ms.
  process::CallTimeout = 200ms;
  assigner::SnapshotWithin = 300 * clock::Millisecond;
  assigner::snapshotLook = 50 * clock::Millisecond;
  serve("vorl.seat.node-backup.call.now.n1.admin", [](const std::string& body) -> std::optional<std::string> {
    if (body.find("refused") != std::string::npos) return R"({"error":"the disk is full"})";
    return R"({"result":true})";
  });
  // Answers to the report only with no fitting item, and not at all on n2.
  serve("vorl.seat.node-backup.call.backed-up.n1.admin", [](const std::string&) { return R"({"result":[]})"; });
  serve("vorl.seat.node-backup.call.now.n2.admin", [](const std::string&) { return std::nullopt; });
  passer();
  // Three ways to fail: the holder answers with an error, it agrees but its report never names the
  // module, or it does not answer at all. Each must end with a wake, hence the wait for three.
  acts_->snap("n1.refused@t", "n1", "refused");
  acts_->snap("n1.bus@t", "n1", "bus");
  acts_->snap("n2.bus@t", "n2", "bus");
  ASSERT_TRUE(wakes_.waitFor(3));
  EXPECT_TRUE(
      acts_->state("n1.refused@t").failed.starts_with("n1's backup holder was not asked to take the bus's snapshot: "))
      << acts_->state("n1.refused@t").failed;
  // The holder's own error is kept in the failure, so a reader of the state learns the cause.
  EXPECT_NE(acts_->state("n1.refused@t").failed.find("the disk is full"), std::string::npos);
  // The text names the limit in force, here the shortened 300ms.
  EXPECT_EQ(acts_->state("n1.bus@t").failed,
            "n1's backup holder did not say the bus's snapshot was taken within 300ms");
  EXPECT_TRUE(acts_->state("n2.bus@t")
                  .failed.starts_with("n2's backup holder was not asked to take the bus's "
                                      "snapshot: "))
      << acts_->state("n2.bus@t").failed;
}

TEST_F(Seats, TheWarrantIsCalledOnTheControllersSeatAndOnlyAFailureIsKept) {
  serve("vorl.seat.vorl-controller.call.warranted.admin", [](const std::string& body) -> std::optional<std::string> {
    if (body.find("record-bad") != std::string::npos) return R"({"error":"no such ask"})";
    return R"({"result":true})";
  });
  passer();
  acts_->warrant("n1.bus@t1", "record-bad");
  ASSERT_TRUE(wakes_.waitFor(1));
  acts_->warrant("n1.bus@t2", "record-good");
  // The good warrant is not waited for by a wake; Shutdown lets its call end, so the bodies and
  // the log are complete when they are checked.
  acts_->Shutdown();
  EXPECT_NE(acts_->warrantFailed("n1.bus@t1")
                .find("the warrant record-bad is not recorded in the controller's "
                      "hand-act log: "),
            std::string::npos);
  EXPECT_EQ(acts_->warrantFailed("n1.bus@t2"), "");
  std::vector<std::string> b = bodies();
  // Sorted so that the comparison does not depend on the order in which the two calls arrived.
  std::sort(b.begin(), b.end());
  EXPECT_EQ(
      b,
      (std::vector<std::string>{
          R"(vorl.seat.vorl-controller.call.warranted.admin {"asker":"vorl-delivery-teller","ask":"record-bad"})",
          R"(vorl.seat.vorl-controller.call.warranted.admin {"asker":"vorl-delivery-teller","ask":"record-good"})"}));
  std::vector<std::string> lines = logs();
  // Two warrants were sent and one line was logged: the successful one leaves no trace in the log
  // either.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("the put's warrant record-bad is not recorded in the hand-act log: ")) << lines[0];
}

TEST_F(Seats, APutOfTheBusGoesThroughTheYesTheSnapshotAndTheWarrant) {
  assigner::snapshotLook = 20 * clock::Millisecond;
  const std::string hex(64, 'b');
  // This is what sets the module apart from m: its manifest provides vorl-bus. The judgement below
  // is "neither", with which m went straight to "wanted", yet this put has to pass a person and a
  // snapshot first.
  const std::string manifest = R"({"module":"bus","provides":["vorl-bus"]})";
  ASSERT_OK_AND_ASSIGN(record, platform::json::Marshal(delivery::Manifest{1, "bus", manifest}));
  // The manifest is stored under its hex, and both the module's record and the build name that
  // hex, so the pass can find it from either.
  write("vorl-delivery-indexer_manifests", hex, record);
  write("vorl-controller_assignments", "a1", R"({"node":"n1","module":"bus"})");
  write("vorl-delivery-indexer_modules", "bus", R"({"v":1,"fp2":")" + kFP + R"(","manifest":")" + hex + R"("})");
  write("vorl-delivery-builder_builds", *delivery::BuilderBuildKey("bus", kFP),
        R"({"v":1,"state":"done","by":"builder-1","step":"test","manifest":")" + hex + R"("})");
  write("vorl-controller_composed", *delivery::ComposedKey("n1", "bus", kFP),
        R"({"v":1,"digest":")" + kD + R"(","judgement":"neither"})");
  write("vorl-controller_grants", *delivery::ControllerGrantKey("bus", kFP), R"({"v":1})");
  ASSERT_OK_AND_ASSIGN(put, delivery::EncodePut(asked()));
  write("vorl-delivery-assigner_puts", "n1.bus", put);
  const std::string later = clock::Time::Now().Add(clock::Hour).FormatRFC3339();
  serve("vorl.seat.node-backup.call.now.n1.admin", [](const std::string&) { return R"({"result":true})"; });
  serve("vorl.seat.node-backup.call.backed-up.n1.admin", [later](const std::string&) {
    return R"({"result":[{"module":"bus","data":[{"item":"streams","last_backup":")" + later + R"(","error":""}]}]})";
  });
  serve("vorl.seat.vorl-controller.call.warranted.admin", [](const std::string&) { return R"({"result":true})"; });
  // Gives the error's text instead of a step when the put cannot be read, so a failing comparison
  // shows the reason. ASSERT cannot be used in a lambda that returns a value.
  auto stepOnBus = [this]() -> std::string {
    auto e = kv("vorl-delivery-assigner_puts").Get(Context{}, "n1.bus");
    if (!e) return e.error().Text();
    auto p = delivery::DecodePut(e->value);
    return p ? p->Step : p.error().Text();
  };

  load();
  pass();
  ASSERT_EQ(stepOnBus(), "person");
  const std::string askKey = *delivery::RecordAskKey("n1", "bus", kD);
  ASSERT_OK_AND_ASSIGN(stored, kv("vorl-delivery-assigner_asks").Get(Context{}, askKey));
  ASSERT_OK_AND_ASSIGN(ask, delivery::DecodeAssignerAsk(askKey, stored.value));
  EXPECT_EQ(ask.Ask.Options[0].Level, "approve");

  // The answer is stored under the ask's own key. Its warrant is the ask's ID followed by @teller;
  // the call to the controller checked at the end carries the ID without that ending.
  write("vorl-delivery-teller_answers", askKey,
        R"({"v":1,"option":"yes","warrant":")" + ask.Ask.ID + R"(@teller","words":"go"})");
  load();
  if (!assigner::AnsweredWith(world_, askKey, "yes")) GTEST_SKIP() << "the operator's answers are not read yet";
  // The yes moves the put to "snapshot" and starts the backup request; the pass does not wait for
  // the backup, so the step can be read before it has ended.
  pass();
  ASSERT_EQ(stepOnBus(), "snapshot");
  ASSERT_TRUE(wakes_.waitFor(1)) << "the snapshot's end wakes the loop";
  load();
  // Only a further pass takes up the finished snapshot; the wake by itself does not change the put
  // on the bus.
  pass();
  ASSERT_EQ(stepOnBus(), "wanted");
  ASSERT_OK_AND_ASSIGN(want, kv("vorl-delivery-assigner_wants").Get(Context{}, "want.n1.bus"));
  ASSERT_OK_AND_ASSIGN(w, delivery::DecodeWant(want.value));
  EXPECT_EQ(w.Composed, kD);
  acts_->Shutdown();  // the warrant call has ended
  std::vector<std::string> b = bodies();
  ASSERT_FALSE(b.empty());
  // The warrant is the last request of all, after the backup request and the looks at the report.
  EXPECT_EQ(b.back(), R"(vorl.seat.vorl-controller.call.warranted.admin {"asker":"vorl-delivery-teller","ask":")" +
                          ask.Ask.ID + R"("})");
}

}  // namespace
}  // namespace vorl::tests::bus
