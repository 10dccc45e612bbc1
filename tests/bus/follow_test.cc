// The assigner's follow loop on a real nats-server: the first pass waits for
// every watch's current values, heard entries reach the mirror, wakes fold
// into one more pass, and the end of a watch ends the loop or, for the puts
// bucket, only the puts.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "cmd/vorl-delivery-assigner/loop.h"
#include "cmd/vorl-delivery-assigner/mirror.h"
#include "tests/bus/assertions.h"
#include "tests/bus/server.h"

namespace vorl::tests::bus {
namespace {

using namespace std::chrono_literals;
using assigner::Follower;
using assigner::Mirror;
using pbus::Context;

class Follow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK_AND_ASSIGN(a, Shared().CreateBucket("follow-a-" + RandomHex(3)));
    a_ = a;
    ASSERT_OK_AND_ASSIGN(h, Shared().CreateBucket("follow-h-" + RandomHex(3), 5));
    h_ = h;
  }
  pbus::KeyValue a_, h_;
  Mirror world_;
  std::vector<std::string> logs_;
  std::mutex logMu_;
  assigner::LogFn log() {
    return [this](const std::string& line) {
      std::lock_guard lock(logMu_);
      logs_.push_back(line);
    };
  }
};

TEST_F(Follow, FirstPassSeesEveryCurrentValueAndHistoryThenHeardEntriesWake) {
  Context bg;
  ASSERT_OK(a_.Put(bg, "k", "1"));
  ASSERT_OK(a_.Put(bg, "gone", "x"));
  ASSERT_OK(a_.Delete(bg, "gone"));
  ASSERT_OK(h_.Put(bg, "n", "old"));
  ASSERT_OK(h_.Put(bg, "n", "new"));
  ASSERT_OK_AND_ASSIGN(empty, Shared().CreateBucket("follow-e-" + RandomHex(3)));

  auto [ctx, cancel] = platform::context::WithCancel(Context{});
  Follower f(world_, log());
  ASSERT_OK(f.Start(ctx, a_, {}));
  ASSERT_OK(f.Start(ctx, h_, {.includeHistory = true}));
  ASSERT_OK(f.Start(ctx, empty, {.metaOnly = true}));

  int passes = 0;
  Status st = f.Run(ctx, [&](const Context&) {
    ++passes;
    if (passes == 1) {
      EXPECT_EQ(*world_.Value(a_.Bucket(), "k"), "1");
      EXPECT_FALSE(world_.Has(a_.Bucket(), "gone"));
      EXPECT_EQ(*world_.Value(h_.Bucket(), "n"), "new");
      EXPECT_EQ(world_.Changed(h_.Bucket(), "n"), 2u) << "every kept revision passes through";
      // Heard after the first pass: a delete of a held key.
      ASSERT_OK(a_.Delete(ctx, "k"));
      return;
    }
    if (!world_.Has(a_.Bucket(), "k")) cancel();
  });
  ASSERT_OK(st);  // the end of the context is no error
  EXPECT_GE(passes, 2);
  EXPECT_EQ(world_.Changed(a_.Bucket(), "k"), 1u);
}

TEST_F(Follow, WakesDuringAPassFoldIntoOneMorePass) {
  auto [ctx, cancel] = platform::context::WithCancel(Context{});
  Follower f(world_, log());
  ASSERT_OK(f.Start(ctx, a_, {}));
  std::function<void()> wake = f.WakeFn();

  std::vector<bool> sawMarker;
  Status st = f.Run(ctx, [&](const Context&) {
    sawMarker.push_back(world_.Has(a_.Bucket(), "marker"));
    if (sawMarker.size() == 1) {
      for (int i = 0; i < 50; ++i) wake();
    } else if (sawMarker.size() == 2) {
      // Nothing woke the loop since this pass began: only the marker brings
      // the next one.
      ASSERT_OK(a_.Put(ctx, "marker", ""));
    } else {
      cancel();
    }
  });
  ASSERT_OK(st);
  EXPECT_EQ(sawMarker, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(world_.Has(a_.Bucket(), "marker")) << "an empty value is held";
}

TEST_F(Follow, EndOfContextBeforeSettlingRunsNoPass) {
  auto [ctx, cancel] = platform::context::WithCancel(Context{});
  Follower f(world_, log());
  ASSERT_OK(f.Start(ctx, a_, {}));
  cancel();
  int passes = 0;
  ASSERT_OK(f.Run(ctx, [&](const Context&) { ++passes; }));
  EXPECT_EQ(passes, 0);
}

// A bucket bound through a connection of its own, whose close ends the
// watches made through it.
struct OwnBinding {
  pbus::Connection conn;
  pbus::KeyValue kv;
};

TEST_F(Follow, EndOfAWatchEndsTheLoopButTheEndOfThePutsWatchOnlyStopsPuts) {
  ASSERT_OK_AND_ASSIGN(puts, Shared().CreateBucket("follow-p-" + RandomHex(3)));
  auto bind = [](const std::string& bucket) -> Result<OwnBinding> {
    VORL_ASSIGN_OR_RETURN(pbus::Connection conn, Shared().Connect());
    VORL_ASSIGN_OR_RETURN(pbus::JetStream js, conn.JetStreamContext());
    VORL_ASSIGN_OR_RETURN(pbus::KeyValue kv, js.BindKeyValue(Context{}, bucket));
    return OwnBinding{conn, kv};
  };
  ASSERT_OK_AND_ASSIGN(p, bind(puts.Bucket()));
  ASSERT_OK_AND_ASSIGN(o, bind(a_.Bucket()));

  auto [ctx, cancel] = platform::context::WithCancel(Context{});
  Follower f(world_, log());
  ASSERT_OK(f.Start(ctx, p.kv, {}, /*mayEnd=*/true));
  ASSERT_OK(f.Start(ctx, o.kv, {}));

  int passes = 0;
  bool closedOther = false;
  Status st = f.Run(ctx, [&](const Context&) {
    ++passes;
    if (passes == 1) {
      EXPECT_FALSE(f.PutsEnded());
      p.conn.Close();
    }
    // The puts watch's end is only logged; it wakes no pass of its own, so
    // this test wakes the loop by a write until it shows.
    if (!f.PutsEnded()) {
      if (passes > 1000) {
        ADD_FAILURE() << "the end of the puts watch was never seen";
        cancel();
        return;
      }
      ASSERT_OK(a_.Put(ctx, "tick", std::to_string(passes)));
      return;
    }
    if (!closedOther) {
      closedOther = true;
      o.conn.Close();
    }
  });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "the watch of " + a_.Bucket() + " ended");
  EXPECT_NE(st.error().Cause(), nullptr) << "the watch's own error is kept";
  EXPECT_TRUE(f.PutsEnded());
  std::lock_guard lock(logMu_);
  EXPECT_EQ(logs_, (std::vector<std::string>{"the watch of " + puts.Bucket() +
                                             " ended: no put is taken further until the assigner starts again"}));
}

TEST_F(Follow, WritesReachTheMirrorAtOnceAndFailuresLeaveItAsItWas) {
  assigner::ByName<pbus::KeyValue> buckets = {{a_.Bucket(), a_}};
  assigner::Writes writes(&buckets, &world_, log());
  Context bg;
  writes.Put(bg, a_.Bucket(), "k", [] { return Result<std::string>("v1"); });
  EXPECT_EQ(writes.Pending(), 1u);
  writes.Flush(bg);
  EXPECT_EQ(*world_.Value(a_.Bucket(), "k"), "v1") << "before any echo";
  ASSERT_OK_AND_ASSIGN(e, a_.Get(bg, "k"));
  EXPECT_EQ(e.value, "v1");

  writes.Put(bg, a_.Bucket(), "k", [] { return Result<std::string>(Fail("no encoding")); });
  EXPECT_EQ(*world_.Value(a_.Bucket(), "k"), "v1");

  // A key the mirror does not hold is not deleted on the bus.
  ASSERT_OK(a_.Put(bg, "unmirrored", "x"));
  writes.Remove(bg, a_.Bucket(), "unmirrored");
  ASSERT_OK(a_.Get(bg, "unmirrored"));

  writes.Remove(bg, a_.Bucket(), "k");
  EXPECT_FALSE(world_.Has(a_.Bucket(), "k"));
  EXPECT_FALSE(a_.Get(bg, "k").has_value());

  // Writes given up because the program stops say nothing.
  auto [ended, cancel] = platform::context::WithCancel(Context{});
  cancel();
  writes.Put(ended, a_.Bucket(), "late", [] { return Result<std::string>("v"); });
  writes.Flush(ended);
  EXPECT_FALSE(world_.Has(a_.Bucket(), "late"));

  std::lock_guard lock(logMu_);
  EXPECT_EQ(logs_, (std::vector<std::string>{a_.Bucket() + " k is not written: no encoding"}));
}

TEST_F(Follow, AWatchThatCannotStartNamesItsBucket) {
  ASSERT_OK_AND_ASSIGN(js, Shared().Admin());
  ASSERT_OK_AND_ASSIGN(doomed, Shared().CreateBucket("follow-d-" + RandomHex(3)));
  ASSERT_OK(js.DeleteKeyValue(Context{}, doomed.Bucket()));
  Follower f(world_, log());
  Status st = f.Start(Context{}, doomed, {});
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Text().starts_with("the bucket " + doomed.Bucket() + " cannot be watched: "))
      << st.error().Text();
}

}  // namespace
}  // namespace vorl::tests::bus
