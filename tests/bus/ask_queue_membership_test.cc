// A process's asks, work queue and membership against a real nats-server:
// ask records read by direct get, a durable queue consumer worked until
// the caller stops, and the membership followed from its stored issue on.
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "platform/json/codec.h"
#include "sdk/membership/membership.h"
#include "sdk/process/ask.h"
#include "sdk/process/conn.h"
#include "sdk/process/queue.h"
#include "tests/bus/account_test_util.h"
#include "tests/bus/assertions.h"
#include "tests/bus/inbox.h"
#include "tests/bus/server.h"

namespace vorl::tests::bus {
namespace {

namespace process = vorl::sdk::process;
namespace membership = vorl::sdk::membership;
namespace json = vorl::platform::json;
namespace context = vorl::platform::context;
using namespace std::chrono_literals;
using pbus::Context;

// Closes every connection a test opened.
class Conns {
 public:
  ~Conns() {
    // Some tests close their connection themselves, so Close also runs here on connections that
    // are already closed.
    for (auto& c : conns_) c.Close();
  }
  Result<process::Conn> Open(const process::Account& a) {
    auto c = process::Connect(a);
    // A failed connect is not recorded, and its error goes back to the test to assert on.
    if (c) conns_.push_back(*c);
    return c;
  }

 private:
  std::vector<process::Conn> conns_;
};

// ---- asks -------------------------------------------------------------------

class Asks : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server is shared between tests, so a random name keeps each test's records apart.
    bucket_ = "asks-" + RandomHex(4);
    auto kv = Shared().CreateBucket(bucket_);
    ASSERT_TRUE(kv) << kv.error().Text();
    kv_ = *kv;
    // The account's module is web, which is why the tests store under "web.a1" and then ask for
    // plain "a1".
    auto c = conns_.Open(AccountOf(Shared(), "admin", "web"));
    ASSERT_TRUE(c) << c.error().Text();
    conn_ = *c;
  }

  std::string bucket_;
  pbus::KeyValue kv_;
  Conns conns_;
  process::Conn conn_;
};

TEST_F(Asks, AStoredAskComesBackWithItsKeyValueAndRevision) {
  // A second record in the same bucket shows that the ask is picked by its id.
  ASSERT_OK(kv_.Put(Context(), "web.other", R"({"not":"this one"})"));
  // The uneven spacing is deliberate: the value must come back byte for byte, and a re-compacted
  // text would fail the comparison below.
  ASSERT_OK_AND_ASSIGN(rev, kv_.Put(Context(), "web.a1", R"({"act": "restart",  "n":1})"));

  ASSERT_OK_AND_ASSIGN(got, conn_.Ask(bucket_, "a1"));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Key, "web.a1");
  EXPECT_EQ(got->Value.text, R"({"act": "restart",  "n":1})");
  EXPECT_EQ(got->Revision, rev);

  // Plain text that is not JSON comes back as a JSON string holding it.
  ASSERT_OK(kv_.Put(Context(), "web.a2", "restart <now>"));
  ASSERT_OK_AND_ASSIGN(plain, conn_.Ask(bucket_, "a2"));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->Value.text, R"("restart \u003cnow\u003e")");
}

TEST_F(Asks, NeverWrittenDeletedAndPurgedAsksAreNothing) {
  ASSERT_OK(kv_.Put(Context(), "web.gone", "{}"));
  ASSERT_OK(kv_.Delete(Context(), "web.gone"));
  ASSERT_OK(kv_.Put(Context(), "web.purged", "{}"));
  ASSERT_OK_AND_ASSIGN(js, Shared().Admin());
  // A purge marker is written by hand: an empty message on the key's subject with the purge
  // operation header. The rollup header makes the server drop the subject's earlier messages, so
  // the marker is all that is left of the key.
  ASSERT_OK(
      js.Publish(Context(), "$KV." + bucket_ + ".web.purged", "", {{"KV-Operation", "PURGE"}, {"Nats-Rollup", "sub"}}));

  for (const char* id : {"never", "gone", "purged"}) {
    auto got = conn_.Ask(bucket_, id);
    // The read must succeed and hold nothing; an error would mean that a missing ask is mistaken
    // for a failed read.
    ASSERT_TRUE(got) << id << ": " << got.error().Text();
    EXPECT_FALSE(got->has_value()) << id;
  }
}

TEST_F(Asks, ABadIDIsRefusedBeforeAnythingIsSent) {
  // On a closed connection anything sent would fail as closed.
  conn_.Close();
  // The ids are an empty one, one that would add a subject part, and two with wildcard characters.
  for (const char* id : {"", "a.b", "a*", ">"}) {
    auto got = conn_.Ask(bucket_, id);
    ASSERT_FALSE(got) << id;
    // Comparing with checkAskID's own text proves that the id was refused by the check and not by
    // the closed connection.
    EXPECT_EQ(got.error().Text(), process::checkAskID(id).error().Text());
  }
}

TEST_F(Asks, AFailedReadNamesTheModuleTheIDAndTheBucket) {
  ASSERT_OK(kv_.Put(Context(), "web.a1", "{}"));
  conn_.Close();
  auto got = conn_.Ask(bucket_, "a1");
  ASSERT_FALSE(got);
  // Only the prefix is compared as text. The check for a closed connection then shows that the
  // cause is still wrapped inside.
  EXPECT_TRUE(got.error().Text().starts_with("reading web's ask a1 from " + bucket_ + ": ")) << got.error().Text();
  EXPECT_TRUE(pbus::IsClosed(got.error())) << got.error().Text();
}

// A stand-in for a bucket's stream answers the direct reads with replies a
// real server sends rarely: a failing status, or an entry without a usable
// sequence number.
TEST_F(Asks, RepliesOfTheStreamAreReadByTheirHeaders) {
  struct Case {
    std::string id;
    pbus::Headers headers;
    std::string data;
    std::string wantErr;  // empty: no error
    bool wantEntry;
    uint64_t wantRevision;
    std::string wantValue;
  };
  // The "busy" case carries a sequence and a body as well as a failing status, so the status has
  // to win. "bare" has no description, which leaves its message ending in a space. A 404 and a
  // purge marker both mean no record, the latter even with sequence 9. "noseq" and "badseq" have
  // bodies but no revision that parses. "text" uses 18446744073709551615, the largest uint64_t, to
  // show that the revision keeps its full range.
  const std::vector<Case> cases = {
      {"busy",
       {{"Status", "503"}, {"Description", "No Server"}, {"Nats-Sequence", "4"}},
       "{}",
       "the record web.busy could not be read: 503 No Server",
       false,
       0,
       ""},
      {"bare", {{"Status", "408"}}, "", "the record web.bare could not be read: 408 ", false, 0, ""},
      {"missing", {{"Status", "404"}, {"Description", "Message Not Found"}}, "", "", false, 0, ""},
      {"purged", {{"KV-Operation", "PURGE"}, {"Nats-Sequence", "9"}}, "", "", false, 0, ""},
      {"noseq",
       {},
       "{}",
       R"(the record web.noseq carries no readable revision: parsing "": invalid syntax)",
       false,
       0,
       ""},
      {"badseq",
       {{"Nats-Sequence", "-3"}},
       "{}",
       R"(the record web.badseq carries no readable revision: parsing "-3": invalid syntax)",
       false,
       0,
       ""},
      {"text", {{"Nats-Sequence", "18446744073709551615"}}, "yes", "", true, 18446744073709551615u, R"("yes")"},
  };
  // No bucket of this name is created, so the subscription below is what answers the reads.
  const std::string fake = "fake-" + RandomHex(4);
  ASSERT_OK_AND_ASSIGN(responder, Shared().Connect("admin"));
  // A direct get by subject names the stream and then the record's subject. The closing wildcard
  // takes in the id of every case.
  ASSERT_OK_AND_ASSIGN(sub, responder.Subscribe("$JS.API.DIRECT.GET.KV_" + fake + ".$KV." + fake + ".web.*",
                                                [&cases, responder](const pbus::Msg& m) {
                                                  std::string subject(m.Subject());
                                                  for (const Case& c : cases) {
                                                    // Matching on the whole ".web." part plus the id
                                                    // picks one case for each request, so one reply is
                                                    // sent.
                                                    if (subject.ends_with(".web." + c.id)) {
                                                      (void)responder.Publish(std::string(m.Reply()), c.data,
                                                                              c.headers);
                                                    }
                                                  }
                                                }));
  // The asks travel on another connection. Without this round trip the first one could reach the
  // server before the subscription does and find no responder.
  ASSERT_TRUE(responder.Flush(Context()));

  for (const Case& c : cases) {
    auto got = conn_.Ask(fake, c.id);
    if (!c.wantErr.empty()) {
      ASSERT_FALSE(got) << c.id;
      EXPECT_EQ(got.error().Text(), c.wantErr);
      continue;
    }
    ASSERT_TRUE(got) << c.id << ": " << got.error().Text();
    // Whether there is an entry is settled first, since the lines below dereference it.
    ASSERT_EQ(got->has_value(), c.wantEntry) << c.id;
    if (!c.wantEntry) continue;
    EXPECT_EQ((*got)->Key, "web." + c.id);
    EXPECT_EQ((*got)->Revision, c.wantRevision);
    EXPECT_EQ((*got)->Value.text, c.wantValue);
  }
  (void)sub.Unsubscribe();
  // This connection was not opened through conns_, so the test has to close it.
  responder.Close();
}

// ---- work queue -------------------------------------------------------------

class Queue : public ::testing::Test {
 protected:
  void SetUp() override {
    stream_ = "WORK_" + RandomHex(4);
    // The stream's random name is part of its subjects, because streams on one server may not
    // overlap in the subjects they take.
    subjects_ = "work." + stream_;
    pbus::StreamConfig cfg;
    cfg.name = stream_;
    cfg.subjects = {subjects_ + ".>"};
    // With work queue retention an acknowledged message leaves the stream, which the emptiness
    // check in the first test relies on.
    cfg.workQueue = true;
    ASSERT_OK(Shared().CreateStream(cfg));
    // The account n1.caller.p1 is process p1 of module caller on node n1.
    ASSERT_OK(Shared().CreatePullConsumer(stream_, {.durable = "n1_caller_p1", .ackWaitMillis = 30'000}));
    auto c = conns_.Open(AccountOf(Shared(), "n1.caller.p1", "caller"));
    ASSERT_TRUE(c) << c.error().Text();
    conn_ = *c;
    auto js = Shared().Admin();
    ASSERT_TRUE(js) << js.error().Text();
    js_ = *js;
  }

  // Publishing through JetStream waits for the acknowledgement, so the message is stored once this
  // returns success.
  Status publish(const std::string& leaf, const std::string& body, const pbus::Headers& headers = {}) {
    auto ack = js_.Publish(Context(), subjects_ + "." + leaf, body, headers);
    if (!ack) return Fail(ack.error());
    return Ok();
  }

  std::string stream_, subjects_;
  Conns conns_;
  process::Conn conn_;
  pbus::JetStream js_;
};

TEST_F(Queue, MessagesAreHandedOverAndAnsweredByTheHandler) {
  ASSERT_OK(publish("one", R"({"n":1})", {{"x-kind", "first"}, {"x-kind", "second"}, {"x-other", "o"}}));
  ASSERT_OK(publish("two", "again"));
  ASSERT_OK(publish("three", "drop"));

  // The 60 seconds only guard against a hang; the handler normally ends the run by cancelling.
  auto [ctx, cancel] = context::WithTimeout(Context(), 60s);
  struct seen {
    std::string subject, body;
    std::map<std::string, std::string> headers;
    uint64_t delivered;
  };
  std::vector<seen> handled;
  Status st = conn_.Consume(ctx, stream_, [&](const process::Message& m) {
    handled.push_back({m.Subject, m.Body, m.Headers, m.Delivered});
    Status answered;
    // Message one is acked, two is put back for 50 ms and three is terminated. Two then returns
    // with Delivered at 2 and is acked by the second half of this condition, which makes four
    // calls.
    if (m.Subject.ends_with(".one") || m.Delivered > 1) {
      answered = m.Ack();
    } else if (m.Subject.ends_with(".two")) {
      answered = m.NakWithDelay(50ms);
    } else {
      answered = m.Term();
    }
    EXPECT_TRUE(answered.has_value()) << answered.error().Text();
    // The fourth call is the last one expected. Cancelling from inside the handler is what makes
    // Consume return.
    if (handled.size() == 4) cancel();
  });
  // Consume reports even a wanted stop as an error, so the test checks which error it was.
  ASSERT_FALSE(st);
  EXPECT_TRUE(Is(st.error(), context::ErrCanceled)) << st.error().Text();

  ASSERT_EQ(handled.size(), 4u);
  EXPECT_EQ(handled[0].subject, subjects_ + ".one");
  EXPECT_EQ(handled[0].body, R"({"n":1})");
  EXPECT_EQ(handled[0].headers.at("x-other"), "o");
  EXPECT_EQ(handled[0].delivered, 1u);
  // The delayed message comes back after three, since its 50 ms hold lets the waiting message go
  // first.
  EXPECT_EQ(handled[1].subject, subjects_ + ".two");
  EXPECT_EQ(handled[2].subject, subjects_ + ".three");
  // The nak brought the second message back, counted as its second delivery.
  EXPECT_EQ(handled[3].subject, subjects_ + ".two");
  EXPECT_EQ(handled[3].body, "again");
  EXPECT_EQ(handled[3].delivered, 2u);

  // Acked, terminated and acked again: nothing is left to deliver.
  auto [ctx2, cancel2] = context::WithTimeout(Context(), 1500ms);
  int more = 0;
  st = conn_.Consume(ctx2, stream_, [&](const process::Message&) { ++more; });
  // Running into the deadline is the good outcome here: the consumer waited 1.5 seconds and was
  // handed nothing.
  EXPECT_TRUE(Is(st.error(), context::ErrDeadlineExceeded)) << st.error().Text();
  EXPECT_EQ(more, 0);
}

TEST_F(Queue, AnEmptyPullIsFollowedByTheNext) {
  auto [ctx, cancel] = context::WithTimeout(Context(), 30s);
  std::atomic<bool> got = false;
  // The context is captured by copy and cancel is moved in, so the handler can end the consumer
  // from its own thread.
  std::jthread consumer([&, ctx = ctx, cancel = std::move(cancel)] {
    Status st = conn_.Consume(ctx, stream_, [&](const process::Message& m) {
      (void)m.Ack();
      got = true;
      cancel();
    });
    EXPECT_TRUE(Is(st.error(), context::ErrCanceled)) << st.error().Text();
  });
  // Past the first pull's whole wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(process::kPullWaitMillis + 700));
  // Nothing was published yet. A handler call at this point would mean that an empty pull was
  // taken for a message.
  EXPECT_FALSE(got);
  ASSERT_OK(publish("late", "x"));
  // Joining first makes sure that Consume has returned and its error was checked before the flag
  // is read for the last time.
  consumer.join();
  EXPECT_TRUE(got);
}

TEST_F(Queue, AnEndedContextEndsAWaitingPullAtOnce) {
  auto [ctx, cancel] = context::WithCancel(Context());
  auto done = std::async(std::launch::async,
                         [&, ctx = ctx] { return conn_.Consume(ctx, stream_, [](const process::Message&) {}); });
  // Gives the other thread time to be inside a pull, so that the cancel meets a waiting one.
  std::this_thread::sleep_for(300ms);
  auto t0 = std::chrono::steady_clock::now();
  cancel();
  // The 2 second wait bounds a hang, while the check on the next line holds the real limit of
  // under one second.
  ASSERT_EQ(done.wait_for(2s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  Status st = done.get();
  EXPECT_TRUE(Is(st.error(), context::ErrCanceled)) << st.error().Text();
}

TEST_F(Queue, AClosedConnectionEndsTheQueueWithAnError) {
  // This context has no deadline and is never cancelled, so only closing the connection can end
  // the queue.
  auto done =
      std::async(std::launch::async, [&] { return conn_.Consume(Context(), stream_, [](const process::Message&) {}); });
  std::this_thread::sleep_for(300ms);
  conn_.Close();
  // The pull under way may wait out its time; the next cannot be asked for.
  ASSERT_EQ(done.wait_for(std::chrono::milliseconds(process::kPullWaitMillis + 3000)), std::future_status::ready)
      << "the queue went on pulling on a closed connection";
  Status st = done.get();
  ASSERT_FALSE(st);
  EXPECT_FALSE(Is(st.error(), process::errNoMessage)) << st.error().Text();
}

TEST_F(Queue, NoConsumerForThisProcessFailsTheBind) {
  // The admin user has no process id: its consumer name ends in "_".
  ASSERT_OK_AND_ASSIGN(admin, conns_.Open(AccountOf(Shared(), "admin", "caller")));
  auto t0 = std::chrono::steady_clock::now();
  // The handler fails the test if it is called, because a failed bind must deliver nothing.
  Status st = admin.Consume(Context(), stream_, [](const process::Message&) { ADD_FAILURE(); });
  ASSERT_FALSE(st);
  // Node n1, module caller and an empty process id give the name "n1_caller_", for which no
  // consumer was made.
  EXPECT_TRUE(st.error().Text().starts_with("binding caller's queue consumer n1_caller_ on " + stream_ + ": "))
      << st.error().Text();
  EXPECT_TRUE(pbus::IsNotFound(st.error())) << st.error().Text();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

// ---- membership -------------------------------------------------------------

class Follow : public ::testing::Test {
 protected:
  // The stream has a fixed name on the shared server, so it is created once for the suite and not
  // in SetUp.
  static void SetUpTestSuite() {
    pbus::StreamConfig cfg;
    cfg.name = "ASSIGNMENTS";
    cfg.subjects = {"vorl.assignment.>"};
    // Lets the last message of a subject be fetched by direct get.
    cfg.allowDirect = true;
    // Keeps only the newest issue of each subject, so a new one replaces the one stored before it.
    cfg.maxMsgsPerSubject = 1;
    ASSERT_OK(Shared().CreateStream(cfg));
  }

  void SetUp() override {
    // Each test follows a subject of its own in the common stream and cannot see an issue left by
    // another test.
    module_ = "m-" + RandomHex(3);
    auto js = Shared().Admin();
    ASSERT_TRUE(js) << js.error().Text();
    js_ = *js;
  }

  Status issue(const std::string& data) {
    auto ack = js_.Publish(Context(), membership::Subject("n1", module_), data);
    if (!ack) return Fail(ack.error());
    return Ok();
  }

  process::Account account() const { return AccountOf(Shared(), "admin", module_); }

  std::string module_;
  pbus::JetStream js_;
  Conns conns_;
};

TEST_F(Follow, TheStoredIssueIsAppliedBeforeReturningAndLaterIssuesFollow) {
  // This issue is replaced by the next one on the same subject, so it must never be applied.
  ASSERT_OK(issue(R"({"node":"n1","module":"old","tools":"t0"})"));
  // The unknown field "extra" must be passed over without making the issue a bad one.
  ASSERT_OK(issue(R"({"node":"n1","module":")" + module_ + R"(","tools":"t1","extra":true})"));
  ASSERT_OK_AND_ASSIGN(conn, conns_.Open(account()));

  Inbox<membership::Membership> applied;
  ASSERT_OK(conn.FollowMembership([&](const membership::Membership& m) { applied.Push(m); }));
  // The size is read without waiting, which proves that the stored issue was applied before
  // FollowMembership returned.
  ASSERT_EQ(applied.Size(), 1u);
  EXPECT_EQ(applied.Next(0ms)->Tools, "t1");

  ASSERT_OK(issue(R"({"node":"n1","module":")" + module_ + R"(","tools":"t2","serves":[{"subject":"s"}]})"));
  auto live = applied.Next();
  ASSERT_TRUE(live);
  EXPECT_EQ(live->Tools, "t2");
  ASSERT_EQ(live->Serves.size(), 1u);
  EXPECT_EQ(live->Serves[0].Subject, "s");
}

TEST_F(Follow, NothingStoredYetAppliesNothingAndWaitsForTheFirstIssue) {
  ASSERT_OK_AND_ASSIGN(conn, conns_.Open(account()));
  Inbox<membership::Membership> applied;
  Inbox<std::string> bad;
  ASSERT_OK(conn.FollowMembership([&](const membership::Membership& m) { applied.Push(m); },
                                  [&](const Error& e) { bad.Push(e.Text()); }));
  // Both inboxes are read right after the call returns, so a stored issue or a fault reported
  // during it would show here.
  EXPECT_EQ(applied.Size(), 0u);
  EXPECT_EQ(bad.Size(), 0u) << "no membership stored is not a fault";

  ASSERT_OK(issue(R"({"tools":"first"})"));
  auto m = applied.Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Tools, "first");
}

TEST_F(Follow, BadIssuesGoToOnBadAndTheFollowingGoesOn) {
  ASSERT_OK_AND_ASSIGN(conn, conns_.Open(account()));
  Inbox<membership::Membership> applied;
  Inbox<std::string> bad;
  ASSERT_OK(conn.FollowMembership([&](const membership::Membership& m) { applied.Push(m); },
                                  [&](const Error& e) { bad.Push(e.Text()); }));
  // The parser takes the leading "n" for the start of null and stops at the "o", hence the first
  // message expected below.
  ASSERT_OK(issue("not json"));
  // This is valid JSON with the wrong type: "serves" is a text where a list is needed.
  ASSERT_OK(issue(R"({"serves":"everything"})"));
  // A JSON null parses without error and leaves the fields at their defaults, so it is applied and
  // not reported.
  ASSERT_OK(issue("null"));
  ASSERT_OK(issue(R"({"tools":"after"})"));

  for (
      const char* want : {
          "a membership arrived that is not one: invalid character 'o' in literal null (expecting 'u')",
          R"(a membership arrived that is not one: json: cannot unmarshal string into field "serves" of type []object)",
      }) {
    auto e = bad.Next();
    ASSERT_TRUE(e) << want;
    EXPECT_EQ(*e, want);
  }
  auto empty = applied.Next();
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, membership::Membership{}) << "null is an empty membership";
  auto after = applied.Next();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->Tools, "after");
  // Checked after the last issue was applied: the two errors were already taken out, so the null
  // added none.
  EXPECT_EQ(bad.Size(), 0u);
}

TEST_F(Follow, WithoutOnBadABadIssueIsDropped) {
  // Stored before the connection is opened, so the bad issue is met by the first read and not by
  // the subscription.
  ASSERT_OK(issue("{broken"));
  ASSERT_OK_AND_ASSIGN(conn, conns_.Open(account()));
  Inbox<membership::Membership> applied;
  ASSERT_OK(conn.FollowMembership([&](const membership::Membership& m) { applied.Push(m); }));
  // This one arrives live and is valid JSON, but a list is not a membership.
  ASSERT_OK(issue("[1]"));
  ASSERT_OK(issue(R"({"tools":"good"})"));
  auto m = applied.Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Tools, "good");
  // Only the good issue came through, so neither bad one was applied as an empty membership.
  EXPECT_EQ(applied.Size(), 0u);
}

TEST_F(Follow, AnAccountWithoutNodeOrModuleHasNoMembership) {
  // Pointers to members let the same checks run with first the node and then the module left
  // blank.
  for (auto blank : {&process::Account::Node, &process::Account::Module}) {
    process::Account a = account();
    a.*blank = "";
    ASSERT_OK_AND_ASSIGN(conn, conns_.Open(a));
    conn.Close();  // it fails before sending anything
    bool called = false;
    // Both callbacks set the flag, so the failure must come back as the returned error and not
    // through the second callback.
    Status st = conn.FollowMembership([&](const membership::Membership&) { called = true; },
                                      [&](const Error&) { called = true; });
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "the account names no node or module, so it has no membership");
    EXPECT_FALSE(called);
  }
}

TEST_F(Follow, ASubscriptionThatCannotBeMadeFails) {
  ASSERT_OK_AND_ASSIGN(conn, conns_.Open(account()));
  conn.Close();
  Status st = conn.FollowMembership([](const membership::Membership&) {});
  ASSERT_FALSE(st);
  // The text names the exact subject, built from node n1 and the module; the cause after it is
  // left open.
  EXPECT_TRUE(st.error().Text().starts_with("cannot follow vorl.assignment.n1." + module_ + ": ")) << st.error().Text();
}

// A bus without the stream of stored issues: following still begins.
TEST(FollowWithoutStore, AStoredIssueThatCannotBeReadIsReportedAndFollowingGoesOn) {
  // Starts a server of its own, because the shared one may already hold the stream that the Follow
  // tests create.
  ASSERT_OK_AND_ASSIGN(server, Server::Start(DefaultConfig()));
  // Declared after the server and so destroyed before it: the connections close while the server
  // still exists.
  Conns conns;
  ASSERT_OK_AND_ASSIGN(conn, conns.Open(AccountOf(*server, "admin", "web")));
  Inbox<membership::Membership> applied;
  Inbox<std::string> bad;
  ASSERT_OK(conn.FollowMembership([&](const membership::Membership& m) { applied.Push(m); },
                                  [&](const Error& e) { bad.Push(e.Text()); }));
  // A wait of zero means that the report must already be there when FollowMembership returns.
  auto e = bad.Next(0ms);
  ASSERT_TRUE(e);
  // The start and the end are compared apart, which leaves the server's reason between the
  // brackets open.
  EXPECT_TRUE(e->starts_with("cannot read the membership issued on vorl.assignment.n1.web yet (")) << *e;
  EXPECT_TRUE(e->ends_with("); following it")) << *e;

  ASSERT_OK_AND_ASSIGN(issuer, server->Connect("admin"));
  // A plain publish is used because no stream takes this subject here, so a JetStream publish
  // would get no acknowledgement.
  ASSERT_OK(issuer.Publish(membership::Subject("n1", "web"), R"({"tools":"live"})"));
  auto m = applied.Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Tools, "live");
  issuer.Close();
}

}  // namespace
}  // namespace vorl::tests::bus
