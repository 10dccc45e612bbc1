#include "platform/context/context.h"

#include <atomic>
#include <gtest/gtest.h>
#include <latch>
#include <thread>
#include <vector>

namespace vorl::platform::context {
namespace {

using namespace std::chrono_literals;

const Error& ErrRefused() {
  static const Error e = Error::Sentinel("the bus refused this account's publish");
  return e;
}

TEST(Context, BackgroundNeverEnds) {
  Context bg;
  EXPECT_FALSE(bg.Err());
  EXPECT_FALSE(bg.Cause());
  EXPECT_FALSE(bg.Deadline());
  EXPECT_FALSE(bg.Done().WaitFor(5ms));
  EXPECT_EQ(bg.RemainingMillis(30000), 30000);
  bool ran = false;
  bg.AfterDone([&] { ran = true; }).Release();
  EXPECT_FALSE(ran);
}

TEST(Context, CancelGivesErrAndCause) {
  struct Case {
    const char* name;
    std::optional<Error> given;
    const Error* wantCause;
  };
  const Case cases[] = {
      {"no cause", std::nullopt, &ErrCanceled},
      {"a cause", ErrRefused(), &ErrRefused()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [ctx, cancel] = WithCancelCause(Context());
    EXPECT_FALSE(ctx.Err());
    cancel(c.given);
    ASSERT_TRUE(ctx.Err());
    EXPECT_TRUE(Is(*ctx.Err(), ErrCanceled));
    EXPECT_EQ(ctx.Err()->Text(), "context canceled");
    ASSERT_TRUE(ctx.Cause());
    EXPECT_TRUE(Is(*ctx.Cause(), *c.wantCause));
    EXPECT_TRUE(ctx.Done().Ready());
    // A second cancel changes nothing.
    cancel(ErrDeadlineExceeded);
    EXPECT_TRUE(Is(*ctx.Cause(), *c.wantCause));
  }
}

TEST(Context, ParentEndsChildrenWithItsCause) {
  auto [parent, cancelParent] = WithCancelCause(Context());
  auto [child, cancelChild] = WithCancel(parent);
  auto [grandchild, cancelGrandchild] = WithTimeout(child, 1h);
  auto [sibling, cancelSibling] = WithCancel(parent);

  // A child's own cancel leaves the parent and its other children alone.
  cancelSibling();
  EXPECT_TRUE(sibling.IsDone());
  EXPECT_FALSE(parent.IsDone());
  EXPECT_FALSE(child.IsDone());

  cancelParent(ErrRefused());
  for (const Context& c : {child, grandchild}) {
    ASSERT_TRUE(c.Err());
    EXPECT_TRUE(Is(*c.Err(), ErrCanceled));
    EXPECT_TRUE(Is(*c.Cause(), ErrRefused()));
  }
  // The sibling ended first, on its own: its cause stays its own.
  EXPECT_TRUE(Is(*sibling.Cause(), ErrCanceled));
  EXPECT_FALSE(Is(*sibling.Cause(), ErrRefused()));
}

TEST(Context, ChildOfAnEndedParentIsBornEnded) {
  auto [parent, cancel] = WithCancelCause(Context());
  cancel(ErrRefused());
  auto [child, cancelChild] = WithTimeout(parent, 1h);
  ASSERT_TRUE(child.Err());
  EXPECT_TRUE(Is(*child.Cause(), ErrRefused()));
}

TEST(Context, DeadlinePasses) {
  auto [ctx, cancel] = WithTimeout(Context(), 30ms);
  EXPECT_FALSE(ctx.Err());
  int64_t left = ctx.RemainingMillis(-1);
  EXPECT_GE(left, 1);
  EXPECT_LE(left, 30);
  EXPECT_TRUE(ctx.Done().WaitFor(5s));
  ASSERT_TRUE(ctx.Err());
  EXPECT_TRUE(Is(*ctx.Err(), ErrDeadlineExceeded));
  EXPECT_EQ(ctx.Err()->Text(), "context deadline exceeded");
  EXPECT_TRUE(Is(*ctx.Cause(), ErrDeadlineExceeded));
  EXPECT_EQ(ctx.RemainingMillis(-1), 0);
  // Cancelling afterwards keeps the deadline's error.
  cancel();
  EXPECT_TRUE(Is(*ctx.Err(), ErrDeadlineExceeded));
}

TEST(Context, DeadlineInPastEndsAtOnce) {
  auto [ctx, cancel] = WithDeadline(Context(), Clock::now() - 1s);
  ASSERT_TRUE(ctx.Err());
  EXPECT_TRUE(Is(*ctx.Err(), ErrDeadlineExceeded));
}

TEST(Context, EarlierParentDeadlineWins) {
  auto [parent, cancelParent] = WithTimeout(Context(), 40ms);
  auto [child, cancelChild] = WithTimeout(parent, 1h);
  EXPECT_EQ(child.Deadline(), parent.Deadline());
  EXPECT_TRUE(child.Done().WaitFor(5s));
  EXPECT_TRUE(Is(*child.Err(), ErrDeadlineExceeded));

  // A later child deadline inside an hour-long parent is the child's own.
  auto [longParent, c1] = WithTimeout(Context(), 1h);
  auto [shortChild, c2] = WithTimeout(longParent, 20ms);
  EXPECT_LT(*shortChild.Deadline(), *longParent.Deadline());
  EXPECT_TRUE(shortChild.Done().WaitFor(5s));
  EXPECT_FALSE(longParent.IsDone());
}

TEST(Context, CancelBeforeDeadlineIsCanceled) {
  auto [ctx, cancel] = WithTimeout(Context(), 50ms);
  cancel();
  std::this_thread::sleep_for(80ms);
  EXPECT_TRUE(Is(*ctx.Err(), ErrCanceled));
}

TEST(Context, AfterDoneRunsOnceAndCanBeStopped) {
  auto [ctx, cancel] = WithCancel(Context());
  int ran = 0, stopped = 0;
  Stop first = ctx.AfterDone([&] { ran++; });
  Stop second = ctx.AfterDone([&] { stopped++; });
  EXPECT_TRUE(second());
  EXPECT_FALSE(second());  // already stopped
  cancel();
  cancel();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(stopped, 0);
  EXPECT_FALSE(first());  // it has run

  // Registered after the end: runs at once.
  int late = 0;
  Stop s = ctx.AfterDone([&] { late++; });
  EXPECT_EQ(late, 1);
  EXPECT_FALSE(s());
}

TEST(Context, AfterDoneRunsAtTheDeadline) {
  auto [ctx, cancel] = WithTimeout(Context(), 20ms);
  Notifier n;
  std::atomic<bool> ran{false};
  uint64_t t = n.Ticket();
  Stop hook = ctx.AfterDone([&, n] {
    ran = true;
    n.Notify();
  });
  EXPECT_TRUE(n.WaitAfterUntil(t, Clock::now() + 5s));
  EXPECT_TRUE(ran);
}

// The use the hook exists for: a task blocked in a wait of its own is woken
// from another task by ending the context.
TEST(Context, HookInterruptsABlockedTask) {
  auto [ctx, cancel] = WithCancelCause(Context());
  Notifier blocked;  // stands for a client call that only a stop wakes
  std::atomic<bool> stop{false};
  Stop hook = ctx.AfterDone([&, blocked] {
    stop = true;
    blocked.Notify();
  });
  std::jthread task([&, blocked] {
    while (!stop) {
      uint64_t t = blocked.Ticket();
      if (stop) break;
      blocked.WaitAfter(t);
    }
  });
  std::this_thread::sleep_for(10ms);
  cancel(ErrRefused());
  task.join();
  EXPECT_TRUE(Is(*ctx.Cause(), ErrRefused()));
}

TEST(Context, ConcurrentCancelAndRegistration) {
  for (int round = 0; round < 50; round++) {
    auto [root, cancelRoot] = WithCancel(Context());
    constexpr int kTasks = 8;
    std::atomic<int> ran{0};
    std::vector<Context> children;
    std::mutex mu;
    std::latch start(kTasks + 1);
    std::vector<std::jthread> tasks;
    for (int i = 0; i < kTasks; i++) {
      tasks.emplace_back([&] {
        start.arrive_and_wait();
        for (int j = 0; j < 20; j++) {
          auto [c, cancel] = WithCancel(root);
          c.AfterDone([&] { ran++; }).Release();
          if (j % 3 == 0)
            cancel();  // some end on their own, racing the root
          else
            cancel.Release();
          std::lock_guard lock(mu);
          children.push_back(c);
        }
      });
    }
    start.arrive_and_wait();
    cancelRoot();
    tasks.clear();
    for (const auto& c : children) ASSERT_TRUE(c.IsDone());
    EXPECT_EQ(ran.load(), kTasks * 20);
  }
}

TEST(Notifier, NotificationBeforeTheWaitIsNotLost) {
  Notifier n;
  uint64_t t = n.Ticket();
  n.Notify();
  EXPECT_TRUE(n.WaitAfterUntil(t, Clock::now() + 1s));
  EXPECT_FALSE(n.WaitAfterUntil(n.Ticket(), Clock::now() + 10ms));
}

TEST(Notifier, ContextEndNotifies) {
  Notifier n;
  auto [ctx, cancel] = WithCancel(Context());
  Stop s = n.NotifyWhenDone(ctx);
  uint64_t t = n.Ticket();
  std::jthread canceller([&] {
    std::this_thread::sleep_for(10ms);
    cancel();
  });
  EXPECT_TRUE(n.WaitAfterUntil(t, Clock::now() + 5s));
}

TEST(Wake, ManySendsMakeOneWake) {
  Wake w;
  for (int i = 0; i < 1000; i++) w.Send();  // never blocks
  EXPECT_TRUE(w.TryReceive());
  EXPECT_FALSE(w.TryReceive());
}

TEST(Wake, ReceiveWaitsForASendOrTheContext) {
  Wake w;
  {
    std::jthread sender([w] {
      std::this_thread::sleep_for(10ms);
      w.Send();
    });
    EXPECT_TRUE(w.Receive(Context()));
  }
  {
    auto [ctx, cancel] = WithTimeout(Context(), 20ms);
    EXPECT_FALSE(w.Receive(ctx));
  }
  {
    // A pending wake is taken even from an ended context.
    auto [ctx, cancel] = WithCancel(Context());
    cancel();
    w.Send();
    EXPECT_TRUE(w.Receive(ctx));
    EXPECT_FALSE(w.Receive(ctx));
  }
}

TEST(Wake, NoSendIsLostBetweenReceives) {
  // Each receive answers at least one send, and a send made after the last
  // receive began is never lost.
  Wake w;
  std::atomic<int> sent{0};
  std::atomic<bool> done{false};
  std::jthread sender([&] {
    for (int i = 0; i < 2000; i++) {
      sent++;
      w.Send();
    }
    done = true;
    w.Send();
  });
  // The last send comes after `done` is set, so a receiver that goes on
  // until it has seen `done` after a wake ends only if no send is lost.
  int received = 0;
  while (true) {
    auto [ctx, cancel] = WithTimeout(Context(), 10s);
    ASSERT_TRUE(w.Receive(ctx)) << "a send was lost";
    received++;
    if (done) break;
  }
  EXPECT_GE(received, 1);
  EXPECT_LE(received, 2001);
  EXPECT_EQ(sent.load(), 2000);
}

// Cleanup by scope: a hook handle unregisters, a cancel function cancels,
// each when it leaves scope, unless released; a moved-from one does nothing.
TEST(ScopedCleanup, HooksAndCancelsUndoThemselvesUnlessReleased) {
  auto [ctx, cancel] = WithCancel(Context());
  int dropped = 0, kept = 0, moved = 0;
  {
    Stop gone = ctx.AfterDone([&] { dropped++; });
  }
  {
    Stop stays = ctx.AfterDone([&] { kept++; });
    stays.Release();
  }
  Stop target;
  {
    Stop source = ctx.AfterDone([&] { moved++; });
    target = std::move(source);
  }
  cancel();
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(moved, 1);

  Context inner, released, outer;
  {
    auto [a, cancelA] = WithCancel(Context());
    auto [b, cancelB] = WithCancelCause(Context());
    auto [c, cancelC] = WithTimeout(Context(), 1h);
    inner = a;
    released = b;
    outer = c;
    cancelB.Release();
    CancelFunc later = std::move(cancelC);
    EXPECT_FALSE(outer.IsDone()) << "a moved-from cancel function cancelled";
    (void)later;
  }
  EXPECT_TRUE(Is(*inner.Err(), ErrCanceled));
  EXPECT_FALSE(released.IsDone());
  EXPECT_TRUE(Is(*outer.Err(), ErrCanceled));

  // Assigning over a live cancel function cancels what it held.
  auto [first, cancelFirst] = WithCancel(Context());
  auto [second, cancelSecond] = WithCancel(Context());
  cancelFirst = std::move(cancelSecond);
  EXPECT_TRUE(first.IsDone());
  EXPECT_FALSE(second.IsDone());
  cancelFirst();
  EXPECT_TRUE(second.IsDone());
}

}  // namespace
}  // namespace vorl::platform::context
