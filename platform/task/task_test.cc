#include "platform/task/task.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <latch>
#include <set>
#include <thread>

#include "tests/support/eventually.h"

namespace vorl::platform::task {
namespace {

using namespace std::chrono_literals;

// A thread limit of `more` threads beyond those alive now, lifted again
// when the test ends, however it ends.
struct limitedTo {
  int limit;
  explicit limitedTo(int more) : limit(ThreadsAlive() + more) { SetThreadLimit(limit); }
  ~limitedTo() { SetThreadLimit(0); }
  std::string refusal() const {
    return "starting a task: the limit of " + std::to_string(limit) + " threads is reached";
  }
};

TEST(Spawn, StartsAThreadOrSaysWhyNot) {
  std::atomic<bool> ran{false};
  {
    Result<std::jthread> t = Spawn([&] { ran = true; });
    ASSERT_TRUE(t) << t.error().Text();
  }
  EXPECT_TRUE(ran);

  limitedTo one(1);
  std::latch release(1);
  Result<std::jthread> first = Spawn([&] { release.wait(); });
  ASSERT_TRUE(first);
  bool second = false;
  Result<std::jthread> refused = Spawn([&] { second = true; });
  release.count_down();
  first->join();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), one.refusal());
  EXPECT_FALSE(second);
}

// Sequential work reuses one thread; work that waits on other work gets a
// thread of its own, however many are busy.
TEST(Executor, ReusesIdleThreadsAndGrowsWithoutACap) {
  Executor ex;
  std::set<std::thread::id> seen;
  std::mutex mu;
  for (int i = 0; i < 20; i++) {
    std::latch done(1);
    ASSERT_TRUE(ex.Submit([&] {
      std::lock_guard lock(mu);
      seen.insert(std::this_thread::get_id());
      done.count_down();
    }));
    done.wait();
    // The thread counts as idle once its task is over.
    (void)support::Eventually([&] { return ex.Idle() != 0; });
  }
  EXPECT_EQ(seen.size(), 1u);

  constexpr int kChain = 40;
  std::latch all(kChain);
  for (int i = 0; i < kChain; i++) {
    ASSERT_TRUE(ex.Submit([&] {
      all.count_down();
      all.wait();  // each waits for every other
    }));
  }
  all.wait();
  EXPECT_GE(ex.Threads(), static_cast<size_t>(kChain));
}

TEST(Executor, IdleThreadsEndAndAreJoined) {
  Executor ex(20ms);
  std::latch done(1);
  ASSERT_TRUE(ex.Submit([&] { done.count_down(); }));
  done.wait();
  (void)support::Eventually([&] { return ex.Threads() == 0; });
  EXPECT_EQ(ex.Threads(), 0u);
  std::latch again(1);
  ASSERT_TRUE(ex.Submit([&] { again.count_down(); }));
  again.wait();
}

TEST(Executor, NoThreadToBeHadIsAnErrorAndTheTaskDoesNotRun) {
  Executor ex;
  std::latch hold(1);
  std::atomic<int> ran{0};
  Status st = Ok();
  {
    limitedTo one(1);
    for (int i = 0; i < 8 && st; i++)
      st = ex.Submit([&] {
        ran++;
        hold.wait();
      });
    hold.count_down();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), one.refusal());
  }
  EXPECT_LE(ran.load(), 1);
}

// Shutdown cancels the group's context and returns only once every task
// has returned; later tasks are refused.
TEST(Group, ShutdownCancelsThenJoinsEveryTask) {
  Executor ex;
  Group g(ex);
  constexpr int kTasks = 12;
  std::atomic<int> finished{0};
  std::latch started(kTasks);
  for (int i = 0; i < kTasks; i++) {
    ASSERT_TRUE(g.Go([&](const Context& ctx) {
      started.count_down();
      ctx.Done().Wait();
      std::this_thread::sleep_for(5ms);  // work after the cancel still counts
      finished++;
    }));
  }
  started.wait();
  EXPECT_EQ(g.Running(), static_cast<size_t>(kTasks));
  g.Shutdown();
  EXPECT_EQ(finished.load(), kTasks);
  EXPECT_EQ(g.Running(), 0u);
  Status late = g.Go([](const Context&) { ADD_FAILURE() << "ran after the shutdown"; });
  ASSERT_FALSE(late);
  EXPECT_TRUE(Is(late.error(), ErrGroupClosed));
}

TEST(Group, DestructorShutsDown) {
  std::atomic<bool> saw{false};
  {
    Group g;
    ASSERT_TRUE(g.Go([&](const Context& ctx) {
      ctx.Done().Wait();
      saw = true;
    }));
  }
  EXPECT_TRUE(saw);
}

// What exit destroys is never in use meanwhile: Close returns only once
// the caller inside has left, and nobody enters after it.
TEST(ExitGuard, CloseWaitsForTheCallerInsideAndBarsLaterOnes) {
  ExitGuard guard;
  ASSERT_TRUE(guard.Enter());
  std::atomic<bool> closed{false};
  std::latch closing(1);
  std::jthread destroyer([&] {
    closing.count_down();
    guard.Close();
    closed = true;
  });
  closing.wait();
  std::this_thread::sleep_for(50ms);  // room for a Close that does not wait
  EXPECT_FALSE(closed.load()) << "closed while a caller was inside";
  guard.Leave();
  destroyer.join();
  EXPECT_TRUE(closed.load());
  EXPECT_FALSE(guard.Enter());
}

}  // namespace
}  // namespace vorl::platform::task
