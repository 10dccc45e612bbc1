// A module's state buckets on a real nats-server: reads, guarded writes,
// keys, watches, the guard of the announced states and a bus that refuses
// the account the bucket.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/bus/status.h"
#include "platform/json/any.h"
#include "sdk/announce/announce.h"
#include "sdk/process/state_bucket.h"
#include "tests/bus/account_test_util.h"
#include "tests/bus/assertions.h"
#include "tests/bus/inbox.h"
#include "tests/bus/server.h"
#include "tests/support/eventually.h"

namespace vorl::tests::bus {
namespace {

namespace process = vorl::sdk::process;
using namespace std::chrono_literals;
using pbus::Context;
using sdk::JSONValue;
using sdk::StateChange;
using sdk::StateEntry;

using Changes = Inbox<StateChange>;

StateChange put(const std::string& key, const std::string& value, uint64_t rev, bool current) {
  return {.State = "box", .Key = key, .Op = "put", .Value = {value}, .Revision = rev, .Current = current};
}
StateChange removed(const std::string& key, uint64_t rev) {
  return {.State = "box", .Key = key, .Op = "delete", .Value = {}, .Revision = rev, .Current = false};
}

class States : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Announcements go out as events; the stream takes them.
    pbus::StreamConfig events;
    events.name = "VORL_EVENTS";
    events.subjects = {"vorl.mod.*.event.>"};
    ASSERT_OK(Shared().CreateStream(events));
  }

  void SetUp() override {
    module_ = "keeper-" + RandomHex(3);
    ASSERT_OK_AND_ASSIGN(b, Shared().CreateBucket(module_ + "_box", 5));
    bucket_ = b;
    ASSERT_OK_AND_ASSIGN(c, process::Connect(AccountOf(Shared(), "admin", module_)));
    conn_ = c;
    state_ = conn_.State("box");
  }
  void TearDown() override { conn_.Close(); }

  // A watch handler that keeps every change in `into`.
  std::function<Status(const StateChange&)> keeping(std::shared_ptr<Changes> into) {
    return [into](const StateChange& c) -> Status {
      into->Push(c);
      return Ok();
    };
  }

  std::string module_;
  pbus::KeyValue bucket_;
  process::Conn conn_;
  process::State state_;
};

TEST_F(States, WritesAndReadsKeepTheStoredBytes) {
  ASSERT_OK_AND_ASSIGN(r1, state_.Create("a", JSONValue::Raw(R"({ "n": 1, "list": [true, null] })")));
  ASSERT_OK_AND_ASSIGN(got, state_.Get("a"));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (StateEntry{.Key = "a", .Value = {R"({"n":1,"list":[true,null]})"}, .Revision = r1}));

  ASSERT_OK_AND_ASSIGN(r2, state_.Update("a", JSONValue("second"), r1));
  EXPECT_GT(r2, r1);
  ASSERT_OK_AND_ASSIGN(r3, state_.Put("a", JSONValue(platform::json::Any::Number("3"))));
  EXPECT_GT(r3, r2);
  ASSERT_OK_AND_ASSIGN(again, state_.Get("a"));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, (StateEntry{.Key = "a", .Value = {"3"}, .Revision = r3}));

  // Another writer's entry reads back unchanged.
  ASSERT_OK(bucket_.Put(Context(), "raw", "not json at all"));
  ASSERT_OK_AND_ASSIGN(raw, state_.Get("raw"));
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->Value.text, "not json at all");
}

// An absent key is a result, never an error: never written, deleted, or
// deleted twice; and an empty bucket lists no keys.
TEST_F(States, AbsentKeysAndEmptyBucket) {
  ASSERT_OK_AND_ASSIGN(none, state_.Keys());
  EXPECT_TRUE(none.empty());
  ASSERT_OK(state_.Delete("never"));

  ASSERT_OK(state_.Put("gone", JSONValue::Raw("1")));
  ASSERT_OK(state_.Delete("gone"));
  for (const char* key : {"never", "gone"}) {
    ASSERT_OK_AND_ASSIGN(got, state_.Get(key));
    EXPECT_FALSE(got) << key;
  }
  ASSERT_OK(state_.Delete("gone"));
  ASSERT_OK_AND_ASSIGN(after, state_.Keys());
  EXPECT_TRUE(after.empty());
}

TEST_F(States, KeysInByteOrder) {
  for (const char* key : {"b", "a.x", "B", "a", "a-b"}) ASSERT_OK(state_.Put(key, JSONValue::Raw("true")));
  ASSERT_OK(state_.Delete("b"));
  ASSERT_OK_AND_ASSIGN(keys, state_.Keys());
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "a-b", "a.x"}));
}

// A lost race is ErrChanged, its text the key and then the cause, so that a
// caller can tell it from other failures.
TEST_F(States, LostRacesAreErrChanged) {
  ASSERT_OK_AND_ASSIGN(r1, state_.Create("k", JSONValue("one")));
  ASSERT_OK_AND_ASSIGN(r2, state_.Put("k", JSONValue("two")));
  struct Case {
    const char* name;
    Result<uint64_t> got;
  } cases[] = {
      {"create of an existing key", state_.Create("k", JSONValue("x"))},
      {"update of a stale revision", state_.Update("k", JSONValue("x"), r1)},
      {"update of a key never written", state_.Update("new", JSONValue("x"), r2)},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.got) << c.name;
    EXPECT_TRUE(Is(c.got.error(), sdk::ErrChanged)) << c.name;
  }
  EXPECT_EQ(cases[0].got.error().Text(), "k: the key was written by another writer first");
  EXPECT_EQ(cases[2].got.error().Text(), "new: the key was written by another writer first");
  ASSERT_OK_AND_ASSIGN(got, state_.Get("k"));
  EXPECT_EQ(got->Value.text, R"("two")");

  // A create over a delete marker is the bucket's to allow.
  ASSERT_OK(state_.Delete("k"));
  EXPECT_TRUE(state_.Create("k", JSONValue("three")));
}

// A key the bucket refuses: each operation's error names the module, the
// state and the key (a watch quotes the key the caller gave) and wraps the
// client's own error.
TEST_F(States, RefusedKeysAreNamedInTheError) {
  const std::string key = "bad key";
  const std::string keyed = module_ + "'s state box, key bad key: ";
  struct Case {
    const char* name;
    Error err;
    std::string prefix;
  } cases[] = {
      {"get", state_.Get(key).error(), keyed},
      {"create", state_.Create(key, JSONValue::Raw("1")).error(), keyed},
      {"update", state_.Update(key, JSONValue::Raw("1"), 1).error(), keyed},
      {"put", state_.Put(key, JSONValue::Raw("1")).error(), keyed},
      {"delete", state_.Delete(key).error(), keyed},
      {"watch", state_.Watch("a..b", [](const StateChange&) { return Ok(); }).error(),
       module_ + "'s state box, watching \"a..b\": "},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.err.Text().starts_with(c.prefix)) << c.name << ": " << c.err.Text();
    EXPECT_GT(c.err.Text().size(), c.prefix.size()) << c.name;
    EXPECT_NE(pbus::FailureOf(c.err), nullptr) << c.name << ": the client's error is not the cause";
    EXPECT_FALSE(Is(c.err, sdk::ErrChanged)) << c.name;
  }
}

TEST_F(States, MissingBucketNamesModuleStateAndBucket) {
  process::State none = conn_.State("nothing");
  Result<std::optional<StateEntry>> got = none.Get("k");
  ASSERT_FALSE(got);
  EXPECT_TRUE(pbus::IsNotFound(got.error())) << got.error().Text();
  const std::string prefix = module_ + "'s state nothing (bucket " + module_ + "_nothing): ";
  EXPECT_TRUE(got.error().Text().starts_with(prefix)) << got.error().Text();
  // A watch opens the bucket the same way.
  Status watched = none.Watch("", [](const StateChange&) { return Ok(); });
  ASSERT_FALSE(watched);
  EXPECT_EQ(watched.error().Text(), got.error().Text());
}

TEST_F(States, OperationsOnAClosedConnectionFail) {
  conn_.Close();
  auto got = state_.Get("k");
  ASSERT_FALSE(got);
  EXPECT_TRUE(pbus::IsClosed(got.error())) << got.error().Text();
  EXPECT_TRUE(got.error().Text().starts_with(module_ + "'s state box (bucket " + module_ + "_box): "));
}

// ---- watches ------------------------------------------------------------

TEST_F(States, WatchOfAnEmptyBucketReturnsAtOnceThenGoesLive) {
  auto changes = std::make_shared<Changes>();
  auto start = std::chrono::steady_clock::now();
  ASSERT_OK(state_.Watch("", keeping(changes)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(changes->Size(), 0u);

  ASSERT_OK_AND_ASSIGN(r1, state_.Put("a", JSONValue::Raw(R"({"x": 1})")));
  ASSERT_OK(state_.Delete("a"));
  ASSERT_OK_AND_ASSIGN(r3, state_.Put("b", JSONValue::Raw("2")));
  EXPECT_EQ(changes->Next(), put("a", R"({"x":1})", r1, false));
  EXPECT_EQ(changes->Next(), removed("a", r1 + 1));
  EXPECT_EQ(changes->Next(), put("b", "2", r3, false));
}

// The replay hands over the newest value of each key that holds one, all
// before Watch returns, and skips a deleted key; the live phase carries on.
TEST_F(States, ReplaySkipsDeletedKeys) {
  ASSERT_OK(state_.Put("a", JSONValue("old")));
  ASSERT_OK(state_.Put("b", JSONValue("b")));
  ASSERT_OK(state_.Delete("b"));
  ASSERT_OK_AND_ASSIGN(ra, state_.Put("a", JSONValue("new")));
  ASSERT_OK_AND_ASSIGN(rc, state_.Put("c", JSONValue("c")));

  auto changes = std::make_shared<Changes>();
  ASSERT_OK(state_.Watch("", keeping(changes)));
  ASSERT_EQ(changes->Size(), 2u);
  EXPECT_EQ(changes->Next(0ms), put("a", R"("new")", ra, true));
  EXPECT_EQ(changes->Next(0ms), put("c", R"("c")", rc, true));

  ASSERT_OK(state_.Delete("c"));
  EXPECT_EQ(changes->Next(), removed("c", rc + 1));
}

TEST_F(States, WatchKeyPatterns) {
  for (const char* key : {"a", "a.x", "a.x.y", "b.x"}) ASSERT_OK(state_.Put(key, JSONValue::Raw("true")));
  struct Case {
    std::string key;
    std::vector<std::string> want;
  } cases[] = {
      {"a.x", {"a.x"}},
      {"a.*", {"a.x"}},
      {"a.**", {"a.x", "a.x.y"}},
      {"*.x", {"a.x", "b.x"}},
      {"", {"a", "a.x", "a.x.y", "b.x"}},
  };
  for (const Case& c : cases) {
    auto changes = std::make_shared<Changes>();
    ASSERT_OK(state_.Watch(c.key, keeping(changes)));
    std::vector<std::string> keys;
    while (auto ch = changes->Next(0ms)) keys.push_back(ch->Key);
    EXPECT_EQ(keys, c.want) << c.key;
  }
}

TEST_F(States, HandlerErrorDuringTheReplayIsReturned) {
  static const Error stop = Error::Sentinel("enough");
  ASSERT_OK(state_.Put("a", JSONValue::Raw("1")));
  ASSERT_OK(state_.Put("b", JSONValue::Raw("2")));
  int calls = 0;
  Status st = state_.Watch("", [&](const StateChange&) -> Status {
    calls++;
    return Fail(stop);
  });
  ASSERT_FALSE(st);
  EXPECT_TRUE(Is(st.error(), stop));
  EXPECT_EQ(st.error().Text(), "enough");
  EXPECT_EQ(calls, 1);
}

// A failing handler ends the live phase: nothing more is handed over, and
// the watch's task lets go of the handler.
TEST_F(States, HandlerErrorDuringTheLivePhaseEndsTheWatch) {
  auto changes = std::make_shared<Changes>();
  std::weak_ptr<Changes> alive = changes;
  ASSERT_OK(state_.Watch("", [changes](const StateChange& c) -> Status {
    changes->Push(c);
    return Fail(Error("refused"));
  }));
  ASSERT_OK(state_.Put("a", JSONValue::Raw("1")));
  ASSERT_OK(state_.Put("b", JSONValue::Raw("2")));
  auto first = changes->Next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Key, "a");
  EXPECT_FALSE(changes->Next(500ms));
  changes.reset();
  (void)support::Eventually([&] { return alive.expired(); });
  EXPECT_TRUE(alive.expired()) << "the watch's task still holds the handler";
}

TEST_F(States, ClosingTheConnectionEndsTheLiveWatch) {
  auto changes = std::make_shared<Changes>();
  std::weak_ptr<Changes> alive = changes;
  ASSERT_OK(state_.Watch("", keeping(changes)));
  changes.reset();
  conn_.Close();
  (void)support::Eventually([&] { return alive.expired(); });
  EXPECT_TRUE(alive.expired()) << "the watch's task did not end";
}

// ---- the announced states -------------------------------------------------

// Once the module has announced other states only, every operation on this
// one is refused before a stream-information request leaves; a handle made
// before the announcement follows a later one that names it again.
TEST_F(States, UnannouncedStateIsRefusedBeforeAnythingIsSent) {
  ASSERT_OK_AND_ASSIGN(b, Shared().CreateBucket(module_ + "_other"));
  ASSERT_OK_AND_ASSIGN(admin, Shared().Connect("admin"));
  auto asked = std::make_shared<Inbox<std::string>>();
  ASSERT_OK_AND_ASSIGN(sub, admin.Subscribe("$JS.API.STREAM.INFO.*",
                                            [asked](const pbus::Msg& m) { asked->Push(std::string(m.Subject())); }));
  ASSERT_OK(admin.Flush(Context()));
  const std::string infoBox = "$JS.API.STREAM.INFO.KV_" + module_ + "_box";
  const std::string infoOther = "$JS.API.STREAM.INFO.KV_" + module_ + "_other";
  auto nextAsked = [&]() -> std::string {
    while (auto s = asked->Next()) {
      if (s->find(module_) != std::string::npos) return *s;
    }
    return "";
  };

  // Before any announcement every state passes, and each operation binds
  // the bucket again.
  ASSERT_OK(state_.Put("k", JSONValue::Raw("1")));
  ASSERT_OK(state_.Get("k"));
  EXPECT_EQ(nextAsked(), infoBox);
  EXPECT_EQ(nextAsked(), infoBox);

  ASSERT_OK(conn_.Keeps({{"other", false}}));
  const std::string want = module_ + "'s state box (bucket " + module_ +
                           "_box): the state \"box\" is not among the states " + module_ +
                           " announced it keeps (Conn.Keeps)";
  std::vector<Error> errors = {
      state_.Get("k").error(),
      state_.Create("k", JSONValue::Raw("1")).error(),
      state_.Update("k", JSONValue::Raw("1"), 1).error(),
      state_.Put("k", JSONValue::Raw("1")).error(),
      state_.Keys().error(),
      state_.Delete("k").error(),
      state_.Watch("", [](const StateChange&) { return Ok(); }).error(),
  };
  for (const Error& e : errors) EXPECT_EQ(e.Text(), want);
  // The next request the bus sees is the announced state's own.
  ASSERT_OK(conn_.State("other").Keys());
  EXPECT_EQ(nextAsked(), infoOther);

  ASSERT_OK(conn_.Keeps({{"other", false}, {"box", true}}));
  ASSERT_OK_AND_ASSIGN(got, state_.Get("k"));
  EXPECT_TRUE(got);
  (void)sub.Unsubscribe();
  admin.Close();
}

// A bus that refuses this account the bucket's stream information answers
// the bind with no reply at all; the refusal watch ends the wait at once.
TEST(StateRefused, FailsAtOnceWithThePermissionViolation) {
  ServerConfig cfg = DefaultConfig();
  cfg.users.push_back({"boxed", "", {"$JS.API.STREAM.INFO.KV_boxer_secret"}});
  ASSERT_OK_AND_ASSIGN(server, Server::Start(cfg));
  ASSERT_OK_AND_ASSIGN(conn, process::Connect(AccountOf(*server, "boxed", "boxer")));
  process::State secret = conn.State("secret");

  const std::string want =
      "boxer's state secret (bucket boxer_secret): Not Permitted: publishing $JS.API.STREAM.INFO.KV_boxer_secret";
  auto start = std::chrono::steady_clock::now();
  Result<std::optional<StateEntry>> got = secret.Get("k");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), want);
  EXPECT_TRUE(pbus::IsNotPermitted(got.error()));
  Status watched = secret.Watch("", [](const StateChange&) { return Ok(); });
  ASSERT_FALSE(watched);
  EXPECT_EQ(watched.error().Text(), want);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // Nothing is left registered with the refusal watch.
  {
    std::lock_guard lock(conn.shared().mu);
    EXPECT_TRUE(conn.shared().pending.empty());
  }
  conn.Close();
}

}  // namespace
}  // namespace vorl::tests::bus
