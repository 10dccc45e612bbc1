// Step asks against a real nats-server: the ask stream of the Go build seat
// and its steps bucket, both made here.
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "platform/json/codec.h"
#include "sdk/buildstep/asker.h"
#include "sdk/buildstep/id.h"
#include "sdk/buildstep/jetstream_asks.h"
#include "sdk/delivery/buildrun/step_ask.h"
#include "tests/bus/assertions.h"
#include "tests/bus/server.h"
#include "tests/support/eventually.h"

namespace vorl::tests::bus {
namespace {

namespace buildstep = vorl::sdk::buildstep;
namespace buildrun = vorl::sdk::delivery::buildrun;
namespace clock = vorl::platform::clock;
namespace json = vorl::platform::json;
using namespace std::chrono_literals;
using buildrun::Step;
using buildrun::StepAsk;
using pbus::Context;
using platform::context::WithCancel;
using platform::context::WithTimeout;

// The bucket name is the seat name vorl-build-go followed by _steps. WatchAsk builds it the same
// way from the seat it is given, as its error for vorl-build-image shows, so the tests below pass
// only the seat name.
constexpr const char* kAskStream = "VORL_BUILD_GO_ASKS";
constexpr const char* kStepsBucket = "vorl-build-go_steps";

// What the server says of a stream.
struct streamState {
  uint64_t messages = 0;
  int64_t consumers = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("messages", &streamState::messages),
                        json::Field("consumer_count", &streamState::consumers));
  }
};
struct streamInfo {
  streamState state;
  static constexpr auto JsonFields() { return json::Fields(json::Field("state", &streamInfo::state)); }
};

class StepAsks : public ::testing::Test {
 protected:
  // Runs once for the suite. The stream and the bucket stay on the shared server between tests, so
  // a test has to allow for what earlier ones left: message counts are compared before and after,
  // and keys carry a fresh ask id.
  static void SetUpTestSuite() {
    pbus::StreamConfig asks;
    asks.name = kAskStream;
    asks.subjects = {"vorl.seat.node-build-go.accept.*"};
    // Lets a test read a stored ask back with DirectGet.
    asks.allowDirect = true;
    ASSERT_OK(Shared().CreateStream(asks));
    ASSERT_OK(Shared().CreateBucket(kStepsBucket));
  }

  void SetUp() override {
    ASSERT_OK_AND_ASSIGN(nc, Shared().Connect("admin"));
    nc_ = nc;
    ASSERT_OK_AND_ASSIGN(js, nc_.JetStreamContext());
    asks_ = std::make_shared<buildstep::JetStreamAsks>(js);
    ASSERT_OK_AND_ASSIGN(steps, js.BindKeyValue(Context(), kStepsBucket));
    steps_ = steps;
    ask_ = composeAsk();
  }
  void TearDown() override {
    // Whatever ended a wait, its watch is gone from the server afterwards.
    EXPECT_TRUE(consumersSettleAt(0)) << "a watch of the steps bucket was left behind";
    // Closed last, because the consumer check above sends its requests over this connection.
    nc_.Close();
  }

  // A Go check ask with a new id on each call, so steps stored by one test never match the ask of
  // another. Its kind and language lead to the subject ending in node-build-go.accept.check, which
  // the suite's stream captures.
  static StepAsk composeAsk() {
    StepAsk a;
    a.ID = *buildstep::NewID();
    a.Kind = "check";
    a.Language = "go";
    a.Asker = "vorl-delivery-assigner";
    a.At = clock::Time::Now();
    buildrun::ComposeJob job;
    job.Fetch["repository"] = json::Any::String("org/app");
    job.Fetch["commit"] = json::Any::String(std::string(40, 'c'));
    job.Dir = ".";
    job.Package = "./cmd/composer";
    job.Request = json::Raw{R"({"v":1})"};
    a.Compose = job;
    return a;
  }

  // The one JetStreamAsks object fills both roles an Asker takes. Tests that leave the bound at
  // zero end the wait through a stored result or the caller's context.
  buildstep::Asker asker(clock::Duration bound = {}) const { return buildstep::Asker{asks_, asks_, bound}; }

  // The step's own id is a fixed st1. What ties a step to an ask is the key it is stored under, a
  // prefix, a dot and the ask id, so one body can serve different asks.
  static std::string stepJSON(const std::string& state, const std::string& node = "n1") {
    Step s;
    s.V = 1;
    s.ID = "st1";
    s.Tool = "composer";
    s.Node = node;
    s.State = state;
    s.Started = clock::Time::Now();
    return json::Marshal(s).value();
  }

  // A failed put is recorded as a test failure but returns from this helper alone; the calling
  // test runs on.
  void putStep(const std::string& key, const std::string& value) { ASSERT_TRUE(steps_.Put(Context(), key, value)); }

  // Failures come back as a value instead of an assertion, so a test can assert on them while
  // consumersSettleAt simply tries again.
  Result<streamInfo> info(const std::string& stream) const {
    auto reply = nc_.Request(Context(), "$JS.API.STREAM.INFO." + stream, "");
    if (!reply) return Fail(reply.error());
    streamInfo out;
    VORL_RETURN_IF_ERROR(json::Unmarshal(reply->Data(), out));
    return out;
  }

  // Whether the steps bucket's consumer count comes to n (the server
  // removes a stopped watch's consumer a moment after the stop).
  bool consumersSettleAt(int64_t n) const {
    return support::Eventually([&] {
      // A bucket is kept in a stream named KV_ plus the bucket name, and its watches show up there
      // as consumers. A failed query counts as not settled yet.
      auto st = info(std::string("KV_") + kStepsBucket);
      return st && st->state.consumers == n;
    });
  }

  pbus::Connection nc_;
  std::shared_ptr<buildstep::JetStreamAsks> asks_;
  pbus::KeyValue steps_;
  StepAsk ask_;
};

TEST_F(StepAsks, PutPublishesOnceUnderTheAsksID) {
  // Other tests may have put asks on this stream already, so only the difference is checked.
  ASSERT_OK_AND_ASSIGN(before, info(kAskStream));
  ASSERT_OK(asker().Put(Context(), ask_));
  ASSERT_OK(asker().Put(Context(), ask_));  // a repeat the stream drops

  ASSERT_OK_AND_ASSIGN(after, info(kAskStream));
  EXPECT_EQ(after.state.messages, before.state.messages + 1);
  ASSERT_OK_AND_ASSIGN(msg, nc_.DirectGet(Context(), kAskStream, "vorl.seat.node-build-go.accept.check"));
  // The server recognises a repeat by this header, which is why the second Put adds no message.
  EXPECT_EQ(msg.Header("Nats-Msg-Id"), ask_.ID);
  EXPECT_EQ(msg.Data(), *buildrun::EncodeStepAsk(ask_));
}

TEST_F(StepAsks, PutWithNoStreamOnTheSubjectFails) {
  StepAsk ask = ask_;
  // A node ask goes to a subject that no stream captures, so nothing acknowledges the publish and
  // the server reports no responders. The error gains a prefix on the way up but can still be
  // recognised by its cause.
  ask.Language = "node";
  ask.Compose.reset();
  ask.Build = buildrun::BuildJob{};
  ask.Build->Module = "shop";
  ask.Build->Artifacts = {{"image", "elsewhere"}};
  Status st = asker().Put(Context(), ask);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Text().starts_with("putting the check ask " + ask.ID + ": ")) << st.error().Text();
  EXPECT_TRUE(pbus::IsNoResponders(st.error())) << st.error().Text();
}

TEST_F(StepAsks, StoredPassedStepIsReturnedAtOnce) {
  // Stored before the wait begins, so the step has to come from the replay of the watch and not
  // from a live change.
  putStep("n1." + ask_.ID, stepJSON("passed"));
  auto [ctx, cancel] = WithTimeout(Context(), 10s);
  ASSERT_OK_AND_ASSIGN(step, asker().Wait(ctx, ask_));
  EXPECT_EQ(step.State, "passed");
  EXPECT_EQ(step.Node, "n1");
}

TEST_F(StepAsks, DeletesBadValuesAndOtherAsksAreSkipped) {
  putStep("n1." + ask_.ID, stepJSON("running"));
  StepAsk other = composeAsk();
  // Changes only the last digit, so the id stays well formed and differs as little as possible:
  // one ending in 0 now ends in 1, one ending in a now ends in 0.
  other.ID = ask_.ID.substr(0, ask_.ID.size() - 1) + (ask_.ID.back() == '0' ? "1" : "0");

  auto [ctx, cancel] = WithTimeout(Context(), 20s);
  std::jthread seat([&] {
    // Gives Wait time to read the running step and start watching, so that the following writes
    // arrive as live changes.
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(steps_.Delete(Context(), "n1." + ask_.ID));
    putStep("n1." + ask_.ID, "not json");
    putStep("n1." + ask_.ID, stepJSON("finished"));              // fails the step check
    putStep("n1." + ask_.ID, R"({"v":2,"id":"st1"})");           // another version
    putStep("n1." + other.ID, stepJSON("passed", "elsewhere"));  // another ask's step
    putStep("n2." + ask_.ID, stepJSON("failed", "n2"));          // a second key of this ask
  });
  // The one-minute bound outlasts the 20 s context, so neither should end this wait. Node n2 in
  // the result shows that nothing written earlier was taken: those steps name n1 or elsewhere.
  ASSERT_OK_AND_ASSIGN(step, asker(clock::Minute).Wait(ctx, ask_));
  EXPECT_EQ(step.State, "failed");
  EXPECT_EQ(step.Node, "n2");
}

TEST_F(StepAsks, WaitEndsOnTheCallersContextAndOnTheBound) {
  // The key says n1 and the step says n4. The bound's error below names n4, so the node is read
  // from the stored step and not from the key.
  putStep("n1." + ask_.ID, stepJSON("running", "n4"));

  auto [ctx, cancel] = WithTimeout(Context(), 300ms);
  Result<Step> cut = asker().Wait(ctx, ask_);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().Text(), "context deadline exceeded");
  // Checked between the two waits, so a watch left by the cancelled one is not blamed on the
  // bounded one.
  ASSERT_TRUE(consumersSettleAt(0));

  // This context has no deadline, which leaves the bound as the one thing that can end the wait.
  Result<Step> bounded = asker(300 * clock::Millisecond).Wait(Context(), ask_);
  ASSERT_FALSE(bounded);
  EXPECT_EQ(bounded.error().Text(), "the ask " + ask_.ID + "'s step on n4 did not end within 300ms of its start");
}

TEST_F(StepAsks, WatchAskRefusesBadIdsAndMissingBuckets) {
  auto bad = asks_->WatchAsk(Context(), "vorl-build-go", "NOT-AN-ID");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "delivery: \"NOT-AN-ID\" is not an ask id (base-36 milliseconds and six hex digits)");

  // The suite makes no bucket for this seat. The id is valid, so the call gets past the id check
  // and fails on the bind.
  auto missing = asks_->WatchAsk(Context(), "vorl-build-image", ask_.ID);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Text().starts_with("the bucket vorl-build-image_steps: ")) << missing.error().Text();
  EXPECT_TRUE(pbus::IsNotFound(missing.error())) << missing.error().Text();
}

TEST_F(StepAsks, WatchAskChannelClosesWhenItsContextEnds) {
  putStep("a." + ask_.ID, stepJSON("running"));
  auto [ctx, cancel] = WithCancel(Context());
  ASSERT_OK_AND_ASSIGN(ch, asks_->WatchAsk(ctx, "vorl-build-go", ask_.ID));
  auto first = ch.Receive(Context());
  ASSERT_EQ(first.kind, buildstep::StepChannel::Received::Kind::Value);
  EXPECT_EQ(first.value->State, "running");
  // The open watch is the bucket's single consumer; TearDown expects it gone after the cancel.
  ASSERT_TRUE(consumersSettleAt(1));

  putStep("a." + ask_.ID, stepJSON("passed"));  // waits, unreceived, on the hand-over
  // Time for the watch to pick up the passed step and block on handing it over, so the cancel has
  // to end a blocked hand-over.
  std::this_thread::sleep_for(100ms);
  cancel();
  // The watch's own context is already cancelled, so the receives need another one, which also
  // keeps the test from hanging if the channel never closes.
  auto [limit, stop] = WithTimeout(Context(), 5s);
  auto next = ch.Receive(limit);
  // The step in the hand-over may still be taken; after it, the close.
  if (next.kind == buildstep::StepChannel::Received::Kind::Value) next = ch.Receive(limit);
  EXPECT_EQ(next.kind, buildstep::StepChannel::Received::Kind::Closed);
}

}  // namespace
}  // namespace vorl::tests::bus
