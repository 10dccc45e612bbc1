// The libnats layer against a real nats-server with JetStream.
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <nats/nats.h>  // the client's status codes, which a Failure carries
#include <set>
#include <thread>

#include "platform/bus/kv.h"
#include "platform/task/task.h"
#include "tests/bus/assertions.h"
#include "tests/bus/server.h"
#include "tests/support/eventually.h"

namespace vorl::tests::bus {
namespace {

using namespace std::chrono_literals;
using pbus::Context;
using platform::context::WithCancel;
using platform::context::WithCancelCause;
using platform::context::WithTimeout;

// Tests share one server and do not remove their streams and buckets, so a random suffix keeps a
// name from meeting one made before.
std::string uniqueName(const std::string& stem) { return stem + "_" + RandomHex(4); }

// A context without deadline or cancellation, so a call given it ends by its own limit or by an
// answer.
Context bg() { return Context(); }

// Whether a call succeeded, its value dropped.
template <class T>
Status outcome(const Result<T>& r) {
  // Keeps just the error, so calls with different value types fit the one signature of the
  // deadline table further down.
  if (r) return Ok();
  return Fail(r.error());
}

// Gives each test its own connection to the shared server, so closing it or counting its requests
// does not touch other tests.
class Bus : public ::testing::Test {
 protected:
  void SetUp() override {
    auto nc = Shared().Connect("admin");
    ASSERT_TRUE(nc) << nc.error().Text();
    nc_ = *nc;
    auto js = nc_.JetStreamContext();
    ASSERT_TRUE(js) << js.error().Text();
    js_ = *js;
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed, and then the connection may never have been assigned.
    if (nc_.Valid()) nc_.Close();
  }
  pbus::Connection nc_;
  pbus::JetStream js_;
};

// ---- requests and subscriptions ------------------------------------------

TEST_F(Bus, RequestReadsReplyHeadersAndUsesTheInboxPrefix) {
  std::promise<std::string> replySubject;
  // A promise can be set once and throws on a second set, so the handler guards it against being
  // called again.
  std::once_flag once;
  // Records the reply subject before answering, and echoes both the data and the x-q header, so
  // the caller can check both directions. The handler keeps its own copy of the connection handle.
  ASSERT_OK_AND_ASSIGN(sub, nc_.Subscribe("svc.echo", [&, nc = nc_](const pbus::Msg& m) {
    std::call_once(once, [&] { replySubject.set_value(std::string(m.Reply())); });
    (void)nc.Publish(std::string(m.Reply()), "re:" + std::string(m.Data()),
                     {{"Status", "200"}, {"x-asked", m.Header("x-q").value_or("")}});
  }));
  ASSERT_OK(nc_.Flush(bg()));  // the server knows the subscriber before another connection asks

  pbus::Options opts;
  Shared().Configure(opts, "admin");
  // Replies to this connection should arrive under the given prefix, which the responder can see
  // in the reply subject.
  opts.InboxPrefix("_INBOX.oak.mod.p1");
  ASSERT_OK_AND_ASSIGN(caller, pbus::Connection::Connect(opts));
  ASSERT_OK_AND_ASSIGN(reply, caller.Request(bg(), "svc.echo", "hi", {{"x-q", "why"}}));
  EXPECT_EQ(reply.Data(), "re:hi");
  EXPECT_EQ(reply.Header("Status"), "200");
  EXPECT_EQ(reply.Header("x-asked"), "why");
  EXPECT_EQ(reply.Header("absent"), std::nullopt);
  // The handler set the promise before it published the reply that has already been received, so
  // get() does not block. The final dot in the expected text shows that more tokens follow the
  // prefix.
  EXPECT_TRUE(replySubject.get_future().get().starts_with("_INBOX.oak.mod.p1."));
  caller.Close();
  ASSERT_OK(sub.Unsubscribe());
}

TEST_F(Bus, RequestOutcomes) {
  // Someone listens but never answers.
  ASSERT_OK_AND_ASSIGN(sub, nc_.Subscribe("svc.silent", [](const pbus::Msg&) {}));

  // With no subscriber at all the server says so at once. That must stay distinct from a time-out,
  // where someone listens but does not answer in time.
  auto none = nc_.Request(bg(), "svc.nobody", "x");
  ASSERT_FALSE(none);
  EXPECT_TRUE(pbus::IsNoResponders(none.error())) << none.error().Text();
  EXPECT_FALSE(pbus::IsTimeout(none.error()));

  // The subscription was made on this same connection, so the server learns of it before the
  // request and no Flush is needed.
  auto late = nc_.Request(bg(), "svc.silent", "x", {}, 100);
  ASSERT_FALSE(late);
  EXPECT_TRUE(pbus::IsTimeout(late.error())) << late.error().Text();

  // A context deadline shorter than the request's own limit wins.
  {
    auto [ctx, cancel] = WithTimeout(bg(), 100ms);
    auto start = std::chrono::steady_clock::now();
    // The request's own limit is 30 s and the context ends after 100 ms; finishing under 5 s shows
    // which of the two applied, with room for a slow machine.
    auto r = nc_.Request(ctx, "svc.silent", "x", {}, 30000);
    ASSERT_FALSE(r);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  // Cancelling from another task returns at once, with the context's error.
  {
    auto [ctx, cancel] = WithCancelCause(bg());
    const Error why = Error::Sentinel("given up");
    // Declared after the context and its cancel function, so it is joined before either is
    // destroyed.
    std::jthread canceller([&] {
      std::this_thread::sleep_for(50ms);
      cancel(why);
    });
    auto start = std::chrono::steady_clock::now();
    auto r = nc_.Request(ctx, "svc.silent", "x", {}, 30000);
    ASSERT_FALSE(r);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The cancel carried its own cause, yet the error still has to match ErrCanceled, so callers
    // can test for that whatever the cause was.
    EXPECT_TRUE(Is(r.error(), platform::context::ErrCanceled)) << r.error().Text();
  }
  ASSERT_OK(sub.Unsubscribe());
}

// A caller that gives up takes its slot with it; the reply that comes
// later is dropped and never reaches the next caller, who gets its own.
TEST_F(Bus, AbandonedRequestFreesItsSlotAndItsLateReplyIsDropped) {
  // Numbers the answers in the order of asking, so the test can tell a late first answer from the
  // second one.
  std::atomic<int> asked{0};
  ASSERT_OK_AND_ASSIGN(sub, nc_.Subscribe("svc.slow", [&, nc = nc_](const pbus::Msg& m) {
    int n = ++asked;
    if (n == 1) std::this_thread::sleep_for(300ms);  // the first is answered late
    (void)nc.Publish(std::string(m.Reply()), "answer " + std::to_string(n));
  }));
  ASSERT_OK(nc_.Flush(bg()));

  // A connection of its own, so PendingRequests counts this caller's requests and nothing else.
  ASSERT_OK_AND_ASSIGN(caller, Shared().Connect("admin"));
  {
    auto [ctx, cancel] = WithCancel(bg());
    std::jthread canceller([&cancel] {
      std::this_thread::sleep_for(50ms);
      cancel();
    });
    auto r = caller.Request(ctx, "svc.slow", "first", {}, 30000);
    ASSERT_FALSE(r);
    EXPECT_TRUE(Is(r.error(), platform::context::ErrCanceled)) << r.error().Text();
    // Checked about 50 ms in, while the responder still sleeps: the slot must be free when the
    // caller gives up, not when the answer arrives.
    EXPECT_EQ(caller.PendingRequests(), 0u);
  }
  // Time-outs free theirs too.
  auto timedOut = caller.Request(bg(), "svc.silent.none", "x", {}, 50);
  EXPECT_EQ(caller.PendingRequests(), 0u);
  (void)timedOut;

  // The first answer is published about 300 ms after the question. The cancel at 50 ms plus this
  // sleep puts the next request at 450 ms or later.
  std::this_thread::sleep_for(400ms);  // the late answer has come and gone
  ASSERT_OK_AND_ASSIGN(second, caller.Request(bg(), "svc.slow", "second"));
  // Answer 1 here would mean that the late reply had been matched to the wrong request.
  EXPECT_EQ(second.Data(), "answer 2");
  EXPECT_EQ(caller.PendingRequests(), 0u);
  caller.Close();
  ASSERT_OK(sub.Unsubscribe());
}

TEST_F(Bus, SubscriptionDeliversUntilUnsubscribed) {
  std::atomic<int> got{0};
  ASSERT_OK_AND_ASSIGN(sub, nc_.Subscribe("feed.>", [&](const pbus::Msg& m) {
    if (m.Subject() == "feed.a.b" && m.Data() == "one") got++;
  }));
  ASSERT_OK(nc_.Publish("feed.a.b", "one"));
  ASSERT_OK(nc_.Flush(bg()));
  // The handler runs on another thread, so its effect has to be awaited even after the flush.
  EXPECT_TRUE(support::Eventually([&] { return got.load() >= 1; }));
  EXPECT_EQ(got.load(), 1);
  ASSERT_OK(sub.Unsubscribe());
  ASSERT_OK(nc_.Publish("feed.a.b", "one"));
  // Once the flush returns, the server has handled both the unsubscribe and the second publish;
  // the short sleep then gives a stray delivery time to show up in the count.
  ASSERT_OK(nc_.Flush(bg()));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(got.load(), 1);
}

TEST_F(Bus, ClosedConnectionFailsAsClosed) {
  ASSERT_OK_AND_ASSIGN(nc, Shared().Connect("admin"));
  nc.Close();
  EXPECT_TRUE(nc.IsClosed());
  // On a closed connection the request has to fail with an error recognisable as closed, so
  // callers can tell it from a time-out or a missing responder.
  auto r = nc.Request(bg(), "svc.any", "x");
  ASSERT_FALSE(r);
  EXPECT_TRUE(pbus::IsClosed(r.error())) << r.error().Text();
}

TEST(BusConnect, RefusalsOfConnect) {
  pbus::Options wrong;
  Shared().Configure(wrong, "admin");
  // Set after Configure, so these credentials replace the working ones it filled in.
  wrong.UserInfo("admin", "not-the-password");
  auto r = pbus::Connection::Connect(wrong);
  ASSERT_FALSE(r);
  EXPECT_EQ(pbus::FailureOf(r.error())->status, NATS_CONNECTION_AUTH_FAILED) << r.error().Text();

  pbus::Options bad;
  // Nothing is expected to listen on port 1, so the connect is refused, and with no reconnects
  // allowed it fails instead of trying on.
  bad.URL("nats://127.0.0.1:1").MaxReconnect(0);
  auto down = pbus::Connection::Connect(bad);
  ASSERT_FALSE(down);
  EXPECT_EQ(pbus::FailureOf(down.error())->status, NATS_NO_SERVER) << down.error().Text();
}

// An account's url may list servers, as the peers' clients take it; a
// listed server that is down does not keep the connection from the others.
TEST(BusConnect, AURLOfOneServerOrAList) {
  const std::string up = Shared().URL();
  const std::string down = "nats://127.0.0.1:1";
  struct Case {
    std::string url;
    std::vector<std::string> servers;
  };
  // The list is split at commas, blanks and tabs around an entry are trimmed, and empty entries
  // are dropped. In the last case the text after the second comma is just a space, so two servers
  // remain, in the order given.
  const Case cases[] = {
      {up, {up}},
      {down + "," + up, {down, up}},
      {" " + down + " ,\t" + up + " , ", {down, up}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(pbus::ServerURLs(c.url), c.servers);
    pbus::Options opts;
    Shared().Configure(opts, "admin");
    // Set after Configure so that the case's list replaces the shared server's single url.
    opts.URL(c.url).MaxReconnect(0);
    ASSERT_OK_AND_ASSIGN(nc, pbus::Connection::Connect(opts));
    // A round trip, which succeeds only if the connection landed on the server that is up.
    ASSERT_OK(nc.Flush(Context()));
    nc.Close();
  }
}

// ---- the asynchronous error handler -----------------------------------------

TEST(BusErrors, RefusedPublishReachesTheErrorHandlerWithItsText) {
  // The handler may still run after the test returns: what it touches
  // lives with it.
  struct Seen {
    std::promise<Error> first;
    // The handler may be called more than once, while the promise accepts a single value; later
    // errors are dropped.
    std::once_flag once;
  };
  auto seen = std::make_shared<Seen>();
  pbus::Options opts;
  Shared().Configure(opts, "limited");
  opts.OnError([seen](const Error& e) { std::call_once(seen->once, [&] { seen->first.set_value(e); }); });
  ASSERT_OK_AND_ASSIGN(nc, pbus::Connection::Connect(opts));
  // The publish itself succeeds, since it does not wait for the server's verdict. The refusal
  // arrives later and reaches the caller through the error handler alone.
  ASSERT_OK(nc.Publish("denied.x", "nope"));
  auto fut = seen->first.get_future();
  // Bounded, so a handler that is never called fails the test instead of hanging it.
  ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
  Error e = fut.get();
  EXPECT_TRUE(pbus::IsNotPermitted(e));
  EXPECT_NE(e.Text().find("Publish to \"denied.x\""), std::string::npos) << e.Text();
  nc.Close();
}

// A bind that the bus refuses waits out the JetStream wait; the error
// handler can end it at once by cancelling its context.
TEST(BusErrors, RefusedBindEndsWhenTheHandlerCancels) {
  auto [ctx, cancel] = WithCancelCause(Context());
  const Error refused = Error::Sentinel("refused");
  pbus::Options opts;
  Shared().Configure(opts, "limited");
  // The handler shares ownership of the cancel function, so it stays valid even if an error
  // arrives after the test's locals are gone.
  auto shared = std::make_shared<platform::context::CancelCauseFunc>(std::move(cancel));
  opts.OnError([shared, refused](const Error& e) {
    // Other errors on the connection must not cancel the bind, so only a refused permission does.
    if (pbus::IsNotPermitted(e)) (*shared)(refused);
  });
  ASSERT_OK_AND_ASSIGN(nc, pbus::Connection::Connect(opts));
  ASSERT_OK_AND_ASSIGN(js, nc.JetStreamContext());
  auto start = std::chrono::steady_clock::now();
  auto kv = js.BindKeyValue(ctx, "secret");
  ASSERT_FALSE(kv);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(Is(kv.error(), platform::context::ErrCanceled)) << kv.error().Text();
  // The bind's error says that it was cancelled; the reason given by the handler is read from the
  // context's cause.
  EXPECT_TRUE(Is(*ctx.Cause(), refused));
  nc.Close();
}

// ---- JetStream publish and direct reads --------------------------------------

TEST_F(Bus, PublishWithHeadersMessageIdAndExpectation) {
  std::string stream = uniqueName("EVENTS");
  std::string subject = "ev." + RandomHex(4) + ".put";
  ASSERT_OK(Shared().CreateStream({stream, {subject}, true}));

  ASSERT_OK_AND_ASSIGN(
      first, js_.Publish(bg(), subject, "{\"a\":1}", {{"x-event-id", "e1"}, {"content-type", "application/json"}},
                         {.msgId = "e1"}));
  EXPECT_EQ(first.stream, stream);
  EXPECT_FALSE(first.duplicate);
  // The same message id makes the server acknowledge without storing, so the first message stays
  // the newest on the subject. The checks below rely on that.
  ASSERT_OK_AND_ASSIGN(again, js_.Publish(bg(), subject, "{\"a\":1}", {}, {.msgId = "e1"}));
  EXPECT_TRUE(again.duplicate);

  ASSERT_OK_AND_ASSIGN(got, nc_.DirectGet(bg(), stream, subject));
  EXPECT_EQ(got.Data(), "{\"a\":1}");
  EXPECT_EQ(got.Header("x-event-id"), "e1");  // lower-case names kept
  EXPECT_EQ(got.Header("Nats-Msg-Id"), "e1");
  // A direct read returns the stored message with its stream sequence added as a header, as
  // decimal text.
  EXPECT_EQ(got.Header("Nats-Sequence"), std::to_string(first.sequence));

  // The publish is accepted only if the expected number equals the subject's newest sequence. If
  // the first message got 1, expecting 11 is refused and stores nothing, so expecting 1 still
  // works right after.
  auto stale = js_.Publish(bg(), subject, "x", {}, {.expectLastSubjectSeq = first.sequence + 10});
  ASSERT_FALSE(stale);
  EXPECT_TRUE(pbus::IsWrongLastSequence(stale.error())) << stale.error().Text();
  ASSERT_OK(js_.Publish(bg(), subject, "x", {}, {.expectLastSubjectSeq = first.sequence}));

  // No stream captures this subject, so nobody can acknowledge. That shows up as no responders and
  // not as a JetStream error.
  auto nowhere = js_.Publish(bg(), "no.stream.here", "x");
  ASSERT_FALSE(nowhere);
  EXPECT_TRUE(pbus::IsNoResponders(nowhere.error())) << nowhere.error().Text();
}

TEST_F(Bus, DirectGetOfMissingAndDeletedEntries) {
  std::string bucket = uniqueName("ask");
  ASSERT_OK_AND_ASSIGN(kv, Shared().CreateBucket(bucket));
  ASSERT_OK(kv.Put(bg(), "m.gone", "1"));
  ASSERT_OK(kv.Delete(bg(), "m.gone"));

  // A missing entry is not a failed call: the result is a message whose Status header is 404. A
  // caller has to look at that header before using the data.
  ASSERT_OK_AND_ASSIGN(missing, nc_.DirectGet(bg(), "KV_" + bucket, "$KV." + bucket + ".m.never"));
  EXPECT_EQ(missing.Header("Status"), "404");
  EXPECT_EQ(missing.Header("Description"), "Message Not Found");

  // Deleting leaves a marker message in the stream, so the read finds an entry and sets no Status.
  // The KV-Operation header is what tells it from a value.
  ASSERT_OK_AND_ASSIGN(deleted, nc_.DirectGet(bg(), "KV_" + bucket, "$KV." + bucket + ".m.gone"));
  EXPECT_EQ(deleted.Header("Status"), std::nullopt);
  EXPECT_EQ(deleted.Header("KV-Operation"), "DEL");
  // In this fresh bucket the put took sequence 1 and the delete marker 2.
  EXPECT_EQ(deleted.Header("Nats-Sequence"), "2");
}

// ---- key-value ---------------------------------------------------------------

TEST_F(Bus, BindingAMissingBucketIsNotFound) {
  auto kv = js_.BindKeyValue(bg(), uniqueName("nothing"));
  ASSERT_FALSE(kv);
  EXPECT_TRUE(pbus::IsNotFound(kv.error())) << kv.error().Text();
}

TEST_F(Bus, KeyValueWritesAndTheirRaces) {
  std::string bucket = uniqueName("state");
  ASSERT_OK(Shared().CreateBucket(bucket, 5));
  ASSERT_OK_AND_ASSIGN(kv, js_.BindKeyValue(bg(), bucket));
  EXPECT_EQ(kv.Bucket(), bucket);

  auto missing = kv.Get(bg(), "k");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(pbus::IsNotFound(missing.error()));

  ASSERT_OK_AND_ASSIGN(r1, kv.Create(bg(), "k", "one"));
  // The key has a live value, so Create loses. It reports the same wrong-sequence error as a stale
  // Update, which lets callers handle both races alike.
  auto twice = kv.Create(bg(), "k", "two");
  ASSERT_FALSE(twice);
  EXPECT_TRUE(pbus::IsWrongLastSequence(twice.error())) << twice.error().Text();

  // The revision must be exactly the key's newest. In this fresh bucket r1 is 1, so 8 is refused,
  // while r1 itself is accepted just below.
  auto stale = kv.Update(bg(), "k", "two", r1 + 7);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(pbus::IsWrongLastSequence(stale.error())) << stale.error().Text();
  // A lost race must not look like a missing key, since a caller would react differently to each.
  EXPECT_FALSE(pbus::IsNotFound(stale.error()));
  ASSERT_OK_AND_ASSIGN(r2, kv.Update(bg(), "k", "two", r1));
  EXPECT_GT(r2, r1);

  ASSERT_OK_AND_ASSIGN(got, kv.Get(bg(), "k"));
  EXPECT_EQ(got.value, "two");
  EXPECT_EQ(got.revision, r2);
  // An empty value is still a value: Get returns it with its revision and does not report the key
  // as missing.
  ASSERT_OK_AND_ASSIGN(r3, kv.Put(bg(), "k", ""));
  ASSERT_OK_AND_ASSIGN(empty, kv.Get(bg(), "k"));
  EXPECT_EQ(empty.value, "");
  EXPECT_EQ(empty.revision, r3);

  ASSERT_OK(kv.Delete(bg(), "k"));
  // Deleting a key that was never written succeeds, so callers need not check for it first.
  ASSERT_OK(kv.Delete(bg(), "never-written"));
  // Get reports a deleted key just like one that never existed.
  auto deleted = kv.Get(bg(), "k");
  ASSERT_FALSE(deleted);
  EXPECT_TRUE(pbus::IsNotFound(deleted.error()));
  // A key whose newest entry is a delete marker can be created again.
  ASSERT_OK(kv.Create(bg(), "k", "again"));
}

TEST_F(Bus, KeysAreSortedAndAnEmptyBucketHasNone) {
  std::string bucket = uniqueName("keys");
  ASSERT_OK_AND_ASSIGN(kv, Shared().CreateBucket(bucket));
  // A bucket without keys gives an empty list and not an error.
  ASSERT_OK_AND_ASSIGN(none, kv.Keys(bg()));
  EXPECT_TRUE(none.empty());
  // Written out of order on purpose of the sort check, with one upper-case key and one that is
  // deleted again.
  for (const char* k : {"b.x", "a.y", "B", "a.x", "gone"}) ASSERT_OK(kv.Put(bg(), k, "v"));
  ASSERT_OK(kv.Delete(bg(), "gone"));
  ASSERT_OK_AND_ASSIGN(keys, kv.Keys(bg()));
  // The order is by byte value, so B (66) comes before a (97). The deleted key is left out
  // although its marker is still stored.
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a.x", "a.y", "b.x"}));
}

// ---- watches -----------------------------------------------------------------

struct Seen {
  // A comparable copy of a watch entry without its revision, so expected replays can be written
  // down as plain lists.
  std::string key, value;
  pbus::Op op;
  bool operator==(const Seen&) const = default;
};
// Stands for the end of a replay in those lists. Angle brackets and spaces are not allowed in a
// key, so no real entry can equal it.
const Seen kMarker{"<end of replay>", "", pbus::Op::Put};

// Takes n items from the watch (the end-of-replay marker as kMarker).
std::vector<Seen> take(const pbus::Watcher& w, int n) {
  std::vector<Seen> out;
  for (int i = 0; i < n; i++) {
    // The limit of 5 s applies to each item, not to the whole series.
    auto e = w.Next(Context(), 5000);
    // An error ends the series early and is recorded as a failure, so the returned list can be
    // shorter than n.
    if (!e) {
      ADD_FAILURE() << "watch: " << e.error().Text();
      break;
    }
    // A successful result without an entry is the watch's end-of-replay marker, so there are two
    // things to test: first the error, then whether an entry is present.
    out.push_back(*e ? Seen{(*e)->key, (*e)->value, (*e)->op} : kMarker);
  }
  return out;
}

TEST_F(Bus, WatchModes) {
  std::string bucket = uniqueName("watch");
  // The bucket has to keep several revisions of a key, or the history case could not replay the
  // old value of s1.ask.
  ASSERT_OK_AND_ASSIGN(kv, Shared().CreateBucket(bucket, 10));
  ASSERT_OK(kv.Put(bg(), "s1.ask", "old"));
  ASSERT_OK(kv.Put(bg(), "s1.ask", "new"));
  ASSERT_OK(kv.Put(bg(), "s2.ask", "other"));
  ASSERT_OK(kv.Put(bg(), "s1.else", "unrelated"));
  ASSERT_OK(kv.Put(bg(), "s3.ask", "dropped"));
  ASSERT_OK(kv.Delete(bg(), "s3.ask"));
  using pbus::Op;

  struct Case {
    const char* name;
    pbus::WatchOptions opts;
    std::vector<Seen> replay;
  };
  // Entries replay in stream order. The writes above took sequences 1 to 6; the newest per
  // matching key are 2, 3 and 6, which gives s1.ask, s2.ask and the delete of s3.ask. The key
  // s1.else at 4 does not match the pattern. Without values, an entry's operation is still known.
  const Case cases[] = {
      {"newest of each key, delete markers as they stand",
       {},
       {{"s1.ask", "new", Op::Put}, {"s2.ask", "other", Op::Put}, {"s3.ask", "", Op::Delete}, kMarker}},
      {"every revision",
       {.includeHistory = true},
       {{"s1.ask", "old", Op::Put},
        {"s1.ask", "new", Op::Put},
        {"s2.ask", "other", Op::Put},
        {"s3.ask", "dropped", Op::Put},
        {"s3.ask", "", Op::Delete},
        kMarker}},
      {"keys only",
       {.metaOnly = true},
       {{"s1.ask", "", Op::Put}, {"s2.ask", "", Op::Put}, {"s3.ask", "", Op::Delete}, kMarker}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_OK_AND_ASSIGN(w, kv.Watch(bg(), "*.ask", c.opts));
    // Takes exactly as many items as expected, with the marker last, so an entry too many or too
    // few moves the marker and fails the comparison.
    EXPECT_EQ(take(w, static_cast<int>(c.replay.size())), c.replay);
    w.Stop();
  }

  // After the replay, live changes of matching keys only.
  ASSERT_OK_AND_ASSIGN(w, kv.Watch(bg(), "*.ask"));
  // Three keys and the marker; what comes after it is live.
  ASSERT_EQ(take(w, 4).back(), kMarker);
  // Written first, so if the filter let it through it would take the first of the two places
  // checked below.
  ASSERT_OK(kv.Put(bg(), "s1.else", "not watched"));
  ASSERT_OK(kv.Put(bg(), "s4.ask", "live"));
  ASSERT_OK(kv.Delete(bg(), "s2.ask"));
  EXPECT_EQ(take(w, 2), (std::vector<Seen>{{"s4.ask", "live", Op::Put}, {"s2.ask", "", Op::Delete}}));
  w.Stop();
}

TEST_F(Bus, WatchOfAnEmptyBucketEndsItsReplayAtOnce) {
  ASSERT_OK_AND_ASSIGN(kv, Shared().CreateBucket(uniqueName("empty")));
  ASSERT_OK_AND_ASSIGN(w, kv.Watch(bg(), ">"));
  // With nothing to replay, the marker is still sent and comes first, so a reader waiting for it
  // is not stuck on an empty bucket.
  EXPECT_EQ(take(w, 1), std::vector<Seen>{kMarker});
  // After the marker a quiet watch gives a time-out, and the marker is not repeated.
  auto nothing = w.Next(bg(), 50);
  ASSERT_FALSE(nothing);
  EXPECT_TRUE(pbus::IsTimeout(nothing.error())) << nothing.error().Text();
  w.Stop();
}

TEST_F(Bus, WaitingWatchWakesOnStopCancelAndClose) {
  ASSERT_OK_AND_ASSIGN(kv, Shared().CreateBucket(uniqueName("wake")));
  // Takes the marker first, so that the next call to Next has nothing to return and really blocks.
  auto replayed = [&](const pbus::KeyValue& b) {
    auto w = b.Watch(bg(), ">");
    EXPECT_TRUE(w);
    EXPECT_EQ(take(*w, 1), std::vector<Seen>{kMarker});
    return *w;
  };
  // The waits below have no limit of their own. Returning within 5 s means that the event 50 ms in
  // woke them.
  auto quickly = [](auto&& wait) {
    auto start = std::chrono::steady_clock::now();
    auto r = wait();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    return r;
  };

  {  // another task stops it
    pbus::Watcher w = replayed(kv);
    // Holds its own copy of the watcher. Copies refer to the same watch, so stopping one wakes a
    // wait on the other.
    std::jthread stopper([w] {
      std::this_thread::sleep_for(50ms);
      w.Stop();
    });
    auto r = quickly([&] { return w.Next(bg()); });
    ASSERT_FALSE(r);
    EXPECT_TRUE(Is(r.error(), pbus::ErrStopped));
  }
  {  // the context ends
    pbus::Watcher w = replayed(kv);
    auto [ctx, cancel] = WithCancel(bg());
    // Takes the cancel function over and is joined at the end of the block, after the wait has
    // returned.
    std::jthread canceller([cancel = std::move(cancel)] {
      std::this_thread::sleep_for(50ms);
      cancel();
    });
    auto r = quickly([&, ctx = ctx] { return w.Next(ctx); });
    ASSERT_FALSE(r);
    EXPECT_TRUE(Is(r.error(), platform::context::ErrCanceled));
  }
  {  // the connection closes
    // Uses a connection of its own, since closing the fixture's would break the bucket handle used
    // by the other blocks.
    ASSERT_OK_AND_ASSIGN(nc, Shared().Connect("admin"));
    ASSERT_OK_AND_ASSIGN(js, nc.JetStreamContext());
    ASSERT_OK_AND_ASSIGN(own, js.BindKeyValue(bg(), kv.Bucket()));
    pbus::Watcher w = replayed(own);
    std::jthread closer([nc] {
      std::this_thread::sleep_for(50ms);
      nc.Close();
    });
    auto r = quickly([&] { return w.Next(bg()); });
    ASSERT_FALSE(r);
    // The three ways to end a wait give three different errors: stopped, cancelled and closed. A
    // reader can use them to decide whether watching again makes sense.
    EXPECT_TRUE(pbus::IsClosed(r.error())) << r.error().Text();
  }
}

// ---- pull consumers ----------------------------------------------------------

TEST_F(Bus, PullConsumerAnswers) {
  std::string stream = uniqueName("WORK");
  std::string subject = "work." + RandomHex(4);
  ASSERT_OK(Shared().CreateStream({.name = stream, .subjects = {subject}, .workQueue = true}));
  // With an acknowledgement wait of 30 s, a redelivery seen within this test comes from the
  // explicit Nak and not from an expired wait.
  ASSERT_OK(Shared().CreatePullConsumer(stream, {.durable = "n1_mod_p1", .ackWaitMillis = 30000}));

  auto missing = js_.BindPull(bg(), stream, "nobody");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(pbus::IsNotFound(missing.error())) << missing.error().Text();

  ASSERT_OK_AND_ASSIGN(sub, js_.BindPull(bg(), stream, "n1_mod_p1"));
  // An empty queue ends the fetch with a time-out once its 200 ms have passed.
  auto empty = sub.FetchOne(bg(), 200);
  ASSERT_FALSE(empty);
  EXPECT_TRUE(pbus::IsTimeout(empty.error())) << empty.error().Text();

  ASSERT_OK(js_.Publish(bg(), subject, "job-1", {{"x-kind", "build"}}));
  ASSERT_OK_AND_ASSIGN(m1, sub.FetchOne(bg()));
  EXPECT_EQ(m1.Data(), "job-1");
  EXPECT_EQ(m1.Subject(), subject);
  EXPECT_EQ(m1.Header("x-kind"), "build");
  ASSERT_OK_AND_ASSIGN(d1, m1.Delivered());
  EXPECT_EQ(d1, 1u);
  // Gives the message back for redelivery after 50 ms; the next fetch waits that delay out and
  // sees a delivery count of 2.
  ASSERT_OK(m1.NakWithDelay(50));

  ASSERT_OK_AND_ASSIGN(again, sub.FetchOne(bg()));
  EXPECT_EQ(again.Data(), "job-1");
  ASSERT_OK_AND_ASSIGN(d2, again.Delivered());
  EXPECT_EQ(d2, 2u);
  // Ends the message for good without counting it as done, so the fetch below has to come back
  // empty.
  ASSERT_OK(again.Term());
  auto gone = sub.FetchOne(bg(), 300);
  EXPECT_FALSE(gone) << "a terminated message came back";

  ASSERT_OK(js_.Publish(bg(), subject, "job-2"));
  ASSERT_OK_AND_ASSIGN(m2, sub.FetchOne(bg()));
  ASSERT_OK(m2.Ack());
  EXPECT_FALSE(sub.FetchOne(bg(), 300)) << "an acknowledged message came back";

  // A fetch ends with its context, well before its own wait.
  auto [ctx, cancel] = WithTimeout(bg(), 50ms);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sub.FetchOne(ctx, 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// A work-queue stream of its own with the durable pull consumer `durable`,
// bound.
struct WorkQueue {
  // The subject travels with the subscription because a test needs it to publish into the queue it
  // pulls from.
  std::string subject;
  pbus::PullSubscription sub;
};
Result<WorkQueue> workQueue(const pbus::JetStream& js, const std::string& durable) {
  std::string stream = uniqueName("WORK");
  // The subscription stays empty until the bind at the end. If an earlier step fails, the error is
  // returned and no half-made queue gets out.
  WorkQueue q{"work." + RandomHex(4), {}};
  VORL_RETURN_IF_ERROR(Shared().CreateStream({.name = stream, .subjects = {q.subject}, .workQueue = true}));
  // The long acknowledgement wait matters to the callers: a message that the fetch loop kept to
  // itself would not come back within their 5 s fetches.
  VORL_RETURN_IF_ERROR(Shared().CreatePullConsumer(stream, {.durable = durable, .ackWaitMillis = 30000}));
  VORL_ASSIGN_OR_RETURN(q.sub, js.BindPull(bg(), stream, durable));
  return q;
}

// A pull that another task cancels while the fetch loop's pull is still out.
Result<pbus::Msg> fetchGivenUp(const pbus::PullSubscription& sub) {
  auto [ctx, cancel] = WithCancel(bg());
  // Cancels 100 ms into a pull that could wait 5 s. With nothing published meanwhile, the caller
  // leaves with ErrCanceled while the loop's own pull is still open at the server.
  std::jthread canceller([&cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  return sub.FetchOne(ctx, 5000);
}

// One fetch loop serves every waiter; a message that comes when its waiter
// has gone goes to the next waiter or back to the stream soon, and is not
// held until its acknowledgement wait.
TEST_F(Bus, FetchLoopHandsBackWhatNoWaiterTakes) {
  ASSERT_OK_AND_ASSIGN(queue, workQueue(js_, "loop"));
  const std::string& subject = queue.subject;
  const pbus::PullSubscription& sub = queue.sub;

  // Leaves the loop with an open pull and no waiter, which is the state the orphan message has to
  // arrive in.
  auto gaveUp = fetchGivenUp(sub);
  ASSERT_FALSE(gaveUp);
  EXPECT_TRUE(Is(gaveUp.error(), platform::context::ErrCanceled)) << gaveUp.error().Text();
  ASSERT_OK(js_.Publish(bg(), subject, "orphan"));
  std::this_thread::sleep_for(300ms);  // the loop has it, and nobody waits
  auto start = std::chrono::steady_clock::now();
  // If the loop sat on the message until its 30 s acknowledgement wait ran out, this 5 s fetch
  // would end empty.
  ASSERT_OK_AND_ASSIGN(back, sub.FetchOne(bg(), 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(back.Data(), "orphan");
  ASSERT_OK_AND_ASSIGN(times, back.Delivered());
  EXPECT_LE(times, 2u) << "kept for this waiter, or handed back once and delivered again";
  ASSERT_OK(back.Ack());

  // Waiters side by side each get a message of their own.
  constexpr int kWaiters = 4;
  std::vector<std::future<Result<pbus::Msg>>> waiting;
  for (int i = 0; i < kWaiters; i++) {
    // Runs each fetch on its own thread, so the four really wait at the same time on the one loop.
    waiting.push_back(std::async(std::launch::async, [&] { return sub.FetchOne(bg(), 10000); }));
  }
  for (int i = 0; i < kWaiters; i++) ASSERT_OK(js_.Publish(bg(), subject, "job-" + std::to_string(i)));
  // A set drops repeats, so a size of four proves that no two waiters got the same message.
  std::set<std::string> got;
  for (auto& w : waiting) {
    Result<pbus::Msg> m = w.get();
    ASSERT_TRUE(m) << m.error().Text();
    got.insert(std::string(m->Data()));
    ASSERT_OK(m->Ack());
  }
  EXPECT_EQ(got.size(), static_cast<size_t>(kWaiters));
}

// A caller that pulls in turn (a work loop: a pull that ends with nothing,
// then the next) is given the message that came between its two pulls as
// delivered once: the loop keeps it for the next waiter instead of handing
// it back, which would spend a delivery nobody saw.
TEST_F(Bus, FetchLoopKeepsWhatComesBetweenTwoWaitersForTheNext) {
  ASSERT_OK_AND_ASSIGN(queue, workQueue(js_, "turns"));

  // Repeated because the outcome depends on timing: where the message lands between the two pulls
  // can differ from round to round.
  for (int round = 0; round < 5; round++) {
    SCOPED_TRACE(round);
    // Gives up empty-handed, so the message published next arrives with no waiter present.
    EXPECT_FALSE(fetchGivenUp(queue.sub));
    ASSERT_OK(js_.Publish(bg(), queue.subject, "job-" + std::to_string(round)));
    ASSERT_OK_AND_ASSIGN(m, queue.sub.FetchOne(bg(), 5000));
    EXPECT_EQ(m.Data(), "job-" + std::to_string(round));
    ASSERT_OK_AND_ASSIGN(times, m.Delivered());
    // Stricter than the test before, which allows two deliveries because there the message lies
    // 300 ms without a waiter. Here the next fetch follows at once, so the loop must still hold
    // it.
    EXPECT_EQ(times, 1u) << "a delivery was spent on nobody";
    ASSERT_OK(m.Ack());
  }
}

// ---- restarts ------------------------------------------------------------------

// With the bus gone, every key-value call ends at its caller's deadline, and
// so does the client's own wait behind it: none keeps a task busy for the
// JetStream context's 30 s.
TEST(BusDeadlines, EveryKeyValueCallEndsAtTheCallersDeadline) {
  // Runs a server of its own, since stopping the shared one would break the other tests.
  auto started = Server::Start(DefaultConfig());
  ASSERT_TRUE(started) << started.error().Text();
  Server& server = **started;
  ASSERT_OK_AND_ASSIGN(kv0, server.CreateBucket("deadlines"));
  (void)kv0;
  ASSERT_OK_AND_ASSIGN(nc, server.Connect("admin"));
  // The client's wait is set to 30 s, so a call that ends after about 300 ms can owe that only to
  // its caller's context.
  ASSERT_OK_AND_ASSIGN(js, nc.JetStreamContext(30000));
  ASSERT_OK_AND_ASSIGN(kv, js.BindKeyValue(bg(), "deadlines"));
  // Shows that the handle works before the stop, so the failures below come from the missing
  // server.
  ASSERT_OK(kv.Put(bg(), "k", "v"));
  ASSERT_OK(server.Stop());

  using Call = std::function<Status(const Context&)>;
  // Reduces the calls to one signature, so the same deadline check runs over them all. The
  // asynchronous put is included by waiting for its acknowledgement under the same context.
  const std::pair<const char*, Call> calls[] = {
      {"get", [&](const Context& c) -> Status { return outcome(kv.Get(c, "k")); }},
      {"create", [&](const Context& c) -> Status { return outcome(kv.Create(c, "n", "v")); }},
      {"update", [&](const Context& c) -> Status { return outcome(kv.Update(c, "k", "v", 1)); }},
      {"put", [&](const Context& c) -> Status { return outcome(kv.Put(c, "k", "v")); }},
      {"put async", [&](const Context& c) -> Status { return outcome(kv.PutAsync(c, "k", "v").Wait(c)); }},
      {"delete", [&](const Context& c) -> Status { return kv.Delete(c, "k"); }},
      {"keys", [&](const Context& c) -> Status { return outcome(kv.Keys(c)); }},
      {"watch", [&](const Context& c) -> Status { return outcome(kv.Watch(c, ">")); }},
      {"bind", [&](const Context& c) -> Status { return outcome(js.BindKeyValue(c, "deadlines")); }},
      {"publish", [&](const Context& c) -> Status { return outcome(js.Publish(c, "$KV.deadlines.p", "v")); }},
  };
  for (const auto& [name, call] : calls) {
    // A fresh deadline for each call; a shared one would already have passed by the second.
    auto [ctx, cancel] = WithTimeout(bg(), 300ms);
    auto start = std::chrono::steady_clock::now();
    Status st = call(ctx);
    auto took = std::chrono::steady_clock::now() - start;
    // Does not end the test on failure, so one run shows all the calls that misbehave, by name.
    EXPECT_FALSE(st) << name;
    EXPECT_LT(took, 2s) << name;
  }
  // Each client call behind them was given what was left of its caller's
  // time, so the executor's threads come back soon after.
  auto& ex = platform::task::Shared();
  (void)support::Eventually([&] { return ex.Idle() >= ex.Threads(); });
  // Repeats the condition just waited for, so a failure prints how many threads were still busy.
  EXPECT_EQ(ex.Idle(), ex.Threads()) << "a client call still waits past its caller's deadline";
  // Abandoned calls must not leave a request or publish entry behind on the connection.
  EXPECT_EQ(nc.PendingRequests(), 0u);
  EXPECT_EQ(nc.PendingPublishes(), 0u);
  nc.Close();
}

TEST(BusRestart, ReconnectsAndRetriesTheFirstConnect) {
  auto started = Server::Start(DefaultConfig());
  ASSERT_TRUE(started) << started.error().Text();
  Server& server = **started;

  std::atomic<int> reconnects{0}, replaced{0};
  pbus::Options opts;
  server.Configure(opts, "admin");
  opts.OnReconnected([&] { reconnects++; });
  ASSERT_OK_AND_ASSIGN(nc, pbus::Connection::Connect(opts));
  // The handler installed after connecting is the one in force, and it can
  // chain the one before.
  auto before = nc.ReconnectedHandler();
  // Runs the earlier handler first and counts itself afterwards. Once replaced is non-zero,
  // reconnects has been raised too, so waiting for the one is enough.
  nc.SetReconnectedHandler([&, before] {
    before();
    replaced++;
  });
  ASSERT_OK(server.Restart());
  (void)support::Eventually([&] { return replaced.load() != 0; });
  EXPECT_EQ(replaced.load(), 1);
  // Exactly one: the earlier handler ran through the chain and was not called a second time on its
  // own.
  EXPECT_EQ(reconnects.load(), 1);
  // Shows that the connection carries traffic again and did not merely report a reconnect.
  ASSERT_OK(nc.Flush(Context()));
  nc.Close();

  // With the bus down, a retrying connect returns at once and connects later.
  ASSERT_OK(server.Stop());
  std::promise<void> connected;
  pbus::Options later;
  server.Configure(later, "admin");
  // Without the retry option a connect to the stopped server would fail; with it the caller gets a
  // connection that is still trying, and the handler tells when it is up.
  later.RetryOnFailedConnect(true).OnConnected([&] { connected.set_value(); });
  auto start = std::chrono::steady_clock::now();
  ASSERT_OK_AND_ASSIGN(pending, pbus::Connection::Connect(later));
  // Measured before the server is started again, so the connect cannot have waited for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // The options were filled in before this start, so the server has to come back under the address
  // they hold.
  ASSERT_OK(server.StartAgain());
  EXPECT_EQ(connected.get_future().wait_for(10s), std::future_status::ready);
  // The handle returned while the bus was down is the one that now works; no second connect is
  // needed.
  ASSERT_OK(pending.Flush(Context()));
  pending.Close();
}

}  // namespace
}  // namespace vorl::tests::bus
