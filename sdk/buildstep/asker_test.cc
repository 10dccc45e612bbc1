/*
 * Runs Asker against a publisher that records what it is sent and a waiter that plays scripted
 * steps, so no bus is needed. Put is checked for what it publishes and how it fails; Wait for the
 * step it returns, the error each kind of ending gives, and the time its bound takes to fire. The
 * waiter feeds its channel from a second thread, which by default lasts until the watch's context
 * ends. For that reason expectWatchOver is called only after Wait has returned: it joins that
 * thread, and would hang if the context were still live.
 */
#include "sdk/buildstep/asker.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/json/codec.h"

namespace vorl::sdk::buildstep {
namespace {

namespace clock = platform::clock;
namespace context = platform::context;
using namespace std::chrono_literals;
using delivery::buildrun::ComposeJob;
using delivery::buildrun::EncodeStepAsk;
using platform::json::Any;
using platform::json::Raw;

// ID, time and content are fixed, so two calls give equal asks; the Put test relies on this when
// it encodes a second one to compare. The ID also appears in the expected error texts.
StepAsk composeAsk() {
  StepAsk a;
  a.ID = "lx2k9q0za1b2c3";
  a.Kind = "check";
  a.Language = "go";
  a.Asker = "vorl-delivery-assigner";
  a.At = clock::Time::Date(2025, 3, 1, 12, 0, 0);
  ComposeJob job;
  job.Fetch["repository"] = Any::String("org/app");
  job.Fetch["commit"] = Any::String(std::string(40, 'c'));
  job.Dir = ".";
  job.Package = "./cmd/composer";
  job.Request = Raw{R"({"v":1})"};
  a.Compose = job;
  return a;
}

// The default start is taken afresh at each call. Two calls therefore give different starts, which
// Wait treats as different running steps even on the same node.
Step step(std::string state, std::string node = "n1", clock::Time started = clock::Time::Now()) {
  Step s;
  s.V = 1;
  s.ID = "s1";
  s.Tool = "composer";
  s.Node = std::move(node);
  s.State = std::move(state);
  s.Started = started;
  return s;
}

struct fakePublisher final : AskPublisher {
  struct sent {
    std::string subject, id, data;
  };
  // Mutable, like the log, because PublishAsk is const in the interface.
  mutable std::mutex mu;
  mutable std::vector<sent> log;
  std::optional<Error> fail;

  Status PublishAsk(const Context&, const std::string& subject, const std::string& id,
                    std::string_view data) const override {
    std::lock_guard lock(mu);
    // Recorded before the failure is considered, so an empty log proves that PublishAsk was not
    // reached at all.
    log.push_back({subject, id, std::string(data)});
    if (fail) return Fail(*fail);
    return Ok();
  }
};

// Plays a script of steps into the channel on a task of its own, then, like
// the bus waiter, closes the channel when the watch's context ends (or at
// once with closeEarly).
struct fakeWaiter final : AskWaiter {
  using Script = std::function<void(const Context&, const StepChannel&)>;
  // Runs on the feeding task with the watch's context; when unset, no step is sent.
  Script script;
  bool closeEarly = false;
  std::optional<Error> fail;
  std::optional<Error> closedBy;  // the error the channel closes with

  mutable std::mutex mu;
  mutable std::vector<std::string> asked;  // module "/" id of every watch
  mutable std::optional<Context> watchCtx;
  mutable std::atomic<bool> fed{false};
  // Declared last so that it is destroyed first: its destructor joins the thread while the members
  // the thread uses still exist.
  mutable std::jthread task;

  Result<StepChannel> WatchAsk(const Context& ctx, const std::string& module, const std::string& askID) const override {
    {
      std::lock_guard lock(mu);
      asked.push_back(module + "/" + askID);
      watchCtx = ctx;
    }
    // Returns before any task is started, so fed stays false and expectWatchOver does not fit this
    // case.
    if (fail) return Fail(*fail);
    StepChannel ch;
    task = std::jthread([this, ctx, ch] {
      if (script) script(ctx, ch);
      // Holds the channel open after the last step, so Wait has to end through a step, its bound
      // or the caller's context, not through a close.
      if (!closeEarly) ctx.Done().Wait();
      ch.Close(closedBy);
      fed = true;
    });
    return ch;
  }

  // After Wait returned: its watch context has ended and the feeding task
  // has let go of the channel.
  void expectWatchOver() const {
    {
      std::lock_guard lock(mu);
      ASSERT_TRUE(watchCtx.has_value());
      EXPECT_TRUE(watchCtx->IsDone()) << "the watch outlives the wait";
    }
    // Joined before fed is read, since the task sets fed as its last act, after closing the
    // channel.
    if (task.joinable()) task.join();
    EXPECT_TRUE(fed);
  }
};

// Sends every step of the list in order, stopping when the watch ends.
fakeWaiter::Script playing(std::vector<Step> steps, std::chrono::milliseconds gap = 0ms) {
  return [steps, gap](const Context& ctx, const StepChannel& ch) {
    for (const Step& s : steps) {
      // The gap comes before every step, the first included.
      if (gap > 0ms) std::this_thread::sleep_for(gap);
      // A failed send means the watch is over; returning lets the task go on to close the channel.
      if (!ch.Send(ctx, s)) return;
    }
  };
}

struct waitRun {
  Result<Step> got;
  std::chrono::milliseconds took;
};

// The wait is always for composeAsk(), and is timed on the steady clock, which changes to the
// system time do not move.
waitRun runWait(const Asker& asker, const Context& ctx = Context()) {
  auto start = std::chrono::steady_clock::now();
  Result<Step> got = asker.Wait(ctx, composeAsk());
  return {std::move(got),
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
}

std::string errText(const waitRun& r) { return r.got ? "" : r.got.error().Text(); }

TEST(AskerPut, PublishesTheEncodedAskOnItsSubjectWithItsID) {
  auto pub = std::make_shared<fakePublisher>();
  // Put uses neither the waiter nor the bound, so both stay empty.
  Asker asker{pub, nullptr, {}};
  ASSERT_TRUE(asker.Put(Context(), composeAsk()));
  ASSERT_EQ(pub->log.size(), 1u);
  EXPECT_EQ(pub->log[0].subject, "vorl.seat.node-build-go.accept.check");
  EXPECT_EQ(pub->log[0].id, "lx2k9q0za1b2c3");
  EXPECT_EQ(pub->log[0].data, *EncodeStepAsk(composeAsk()));
}

TEST(AskerPut, RefusedAskSendsNothingAndPublishFailureIsWrapped) {
  auto pub = std::make_shared<fakePublisher>();
  Asker asker{pub, nullptr, {}};

  StepAsk bad = composeAsk();
  bad.Language = "node";  // a compose only the Go seat's check stream takes
  Status refused = asker.Put(Context(), bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "delivery: the ask lx2k9q0za1b2c3 is a compose, which the Go seat's check stream alone carries");
  EXPECT_TRUE(pub->log.empty());

  // A sentinel, so that Is can recognise this very error beneath the text Put adds.
  Error cause = Error::Sentinel("no stream takes the subject");
  pub->fail = cause;
  Status failed = asker.Put(Context(), composeAsk());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "putting the check ask lx2k9q0za1b2c3: no stream takes the subject");
  EXPECT_TRUE(Is(failed.error(), cause));
}

TEST(AskerWait, UnknownLanguageFailsBeforeAnyWatch) {
  auto waiter = std::make_shared<fakeWaiter>();
  Asker asker{nullptr, waiter, {}};
  StepAsk ask = composeAsk();
  ask.Language = "rust";
  Result<Step> got = asker.Wait(Context(), ask);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "delivery: the ask language \"rust\" is not go, node or image");
  EXPECT_TRUE(waiter->asked.empty());
}

TEST(AskerWait, WatchFailureComesBackUnchanged) {
  auto waiter = std::make_shared<fakeWaiter>();
  waiter->fail = Error("the bucket vorl-build-go_steps: not found");
  Asker asker{nullptr, waiter, {}};
  waitRun r = runWait(asker);
  EXPECT_EQ(errText(r), "the bucket vorl-build-go_steps: not found");
}

TEST(AskerWait, ReturnsTheFirstStepThatIsNoLongerRunning) {
  for (const char* final : {"passed", "failed", "refused"}) {
    auto waiter = std::make_shared<fakeWaiter>();
    Step last = step(final, "n2");
    last.Reason = "why";
    // The two running reports are passed over and the n2 result is returned; the later "passed" on
    // n3 must not replace it.
    waiter->script = playing({step("running"), step("running", "n2"), last, step("passed", "n3")});
    Asker asker{nullptr, waiter, {}};
    waitRun r = runWait(asker);
    ASSERT_TRUE(r.got) << r.got.error().Text();
    EXPECT_EQ(*r.got, last);
    // One entry: the language go was turned into its build module, and a single watch served all
    // the reports.
    EXPECT_EQ(waiter->asked, std::vector<std::string>{"vorl-build-go/lx2k9q0za1b2c3"});
    waiter->expectWatchOver();
  }
}

TEST(AskerWait, EndOfTheWatchOrOfTheCallersContext) {
  // The watch ends on its own.
  {
    auto waiter = std::make_shared<fakeWaiter>();
    waiter->script = playing({step("running")});
    // The channel closes while the caller's context is still live, so the end counts as a lost
    // watch. The bound of a minute is far too long to fire first.
    waiter->closeEarly = true;
    Asker asker{nullptr, waiter, clock::Minute};
    EXPECT_EQ(errText(runWait(asker)), "the watch of the ask's step ended");
    waiter->expectWatchOver();
  }
  // The watch ends on an error: same text, the error kept as its cause.
  {
    auto waiter = std::make_shared<fakeWaiter>();
    const Error lost = Error::Sentinel("the bucket's stream went away");
    waiter->closeEarly = true;
    waiter->closedBy = lost;
    Asker asker{nullptr, waiter, clock::Minute};
    waitRun r = runWait(asker);
    EXPECT_EQ(errText(r), "the watch of the ask's step ended");
    ASSERT_FALSE(r.got);
    EXPECT_TRUE(Is(r.got.error(), lost));
    waiter->expectWatchOver();
  }
  // With no bound a running step waits for the caller's deadline.
  {
    auto waiter = std::make_shared<fakeWaiter>();
    waiter->script = playing({step("running")});
    Asker asker{nullptr, waiter, {}};
    // The waiter keeps the channel open and there is no bound, so only this deadline can end the
    // wait. The check below allows 10 ms of slack.
    auto [ctx, cancel] = context::WithTimeout(Context(), 150ms);
    waitRun r = runWait(asker, ctx);
    EXPECT_EQ(errText(r), "context deadline exceeded");
    EXPECT_GE(r.took, 140ms);
    waiter->expectWatchOver();
  }
  // A cancel races the feeding task's close of the channel; the caller
  // always hears of its own cancel.
  for (int i = 0; i < 25; ++i) {
    auto waiter = std::make_shared<fakeWaiter>();
    Asker asker{nullptr, waiter, {}};
    auto [ctx, cancel] = context::WithCancel(Context());
    // The cancel wakes both Wait and the feeding task. If the close is seen first, Wait must still
    // look at the caller's context before it reports a lost watch; repeating the round gives both
    // orders a chance to occur.
    std::jthread canceller([cancel = std::move(cancel)] {
      std::this_thread::sleep_for(2ms);
      cancel();
    });
    EXPECT_EQ(errText(runWait(asker, ctx)), "context canceled");
    waiter->expectWatchOver();
  }
}

TEST(AskerWait, BoundOnARunningStep) {
  clock::Time now = clock::Time::Now();
  // The same step reported again and again, once in another zone, from the
  // moment the case runs.
  auto repeats = [](const Context& ctx, const StepChannel& ch) {
    clock::Time started = clock::Time::Now();
    // Forty reports 25 ms apart last about a second. A bound counted from the latest report would
    // fire only after that, well past the 700 ms allowed; counted from the start it fires at about
    // 300 ms.
    std::vector<Step> reports(40, step("running", "n1", started));
    // The same moment in another zone, which must still count as the same start.
    reports[5].Started = started.In(3600);
    playing(reports, 25ms)(ctx, ch);
  };

  // Steps handed straight to playing are built with this table, before any case runs. That suits a
  // start set in the past or left at zero; the other scripts make their steps while running, so
  // that the bound counts from then. In the first case 10 minutes less the 12 already gone leaves
  // a negative rest, and the wait ends at once.
  struct {
    const char* name;
    fakeWaiter::Script script;
    clock::Duration bound;
    const char* want;
    std::chrono::milliseconds atLeast, below;
  } cases[] = {
      {"a start 12 minutes back fires a 10-minute bound at once",
       playing({step("running", "n7", now.Add(-12 * clock::Minute))}), 10 * clock::Minute,
       "the ask lx2k9q0za1b2c3's step on n7 did not end within 10m0s of its start", 0ms, 2s},
      {"a move to another node re-arms from the new start",
       [](const Context& ctx, const StepChannel& ch) {
         if (!ch.Send(ctx, step("running", "n1"))) return;
         // The bound is first due at 300 ms, but at 200 ms n2 reports a new start, which moves the
         // end to about 500 ms. The lower limit of 480 ms rules out the old end.
         std::this_thread::sleep_for(200ms);
         (void)ch.Send(ctx, step("running", "n2"));
       },
       300 * clock::Millisecond, "the ask lx2k9q0za1b2c3's step on n2 did not end within 300ms of its start", 480ms,
       5s},
      {"repeated reports of one step do not extend it", repeats, 300 * clock::Millisecond,
       "the ask lx2k9q0za1b2c3's step on n1 did not end within 300ms of its start", 250ms, 700ms},
      {"a step without a start gets the whole bound", playing({step("running", "n1", clock::Time::Zero())}),
       200 * clock::Millisecond, "the ask lx2k9q0za1b2c3's step on n1 did not end within 200ms of its start", 190ms,
       5s},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto waiter = std::make_shared<fakeWaiter>();
    waiter->script = c.script;
    Asker asker{nullptr, waiter, c.bound};
    waitRun r = runWait(asker);
    // The text names the node the bound was last counted for, so it also shows which report set
    // it.
    EXPECT_EQ(errText(r), c.want);
    EXPECT_GE(r.took, c.atLeast);
    EXPECT_LT(r.took, c.below);
    waiter->expectWatchOver();
  }
}

}  // namespace
}  // namespace vorl::sdk::buildstep
