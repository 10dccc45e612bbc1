/*
 * Checks the channel against a ScriptedHost that plays the runtime at the other end. A test either
 * sets a responder with Respond or reads lines with Next and sends its own with Send. The cases
 * cover requests made before any serving, the pairing of answers by id, ids that restart with a
 * new channel, late or malformed answers, and lines written by several threads at once.
 */
#include <future>
#include <gtest/gtest.h>

#include "sdk/host/emit.h"
#include "sdk/host/scripted_host_test.h"
#include "sdk/host/state.h"

namespace vorl::sdk {
namespace {

using namespace std::chrono_literals;
using hosttest::OwnRequest;
using hosttest::ScriptedHost;
using hosttest::ShortTimeout;
using platform::clock::Millisecond;

// A fresh process: no ServeOn has run there yet.
TEST(BeforeServeDeathTest, EveryOwnRequestFailsAtOnce) {
  // The threadsafe style runs the test binary anew for the child, so no channel of another test is
  // in service there. Only the exit code comes back, which is why the checks are gathered in ok.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool ok = !Served().Ready() && !Served().WaitFor(10ms);
        auto ch = live();
        ok = ok && !ch &&
             ch.error().Text() == "before Serve: a bundle reaches the bus through the runtime that launched it";
        auto got = KeptStateOf("puts").Get("k");
        ok = ok && !got && got.error().Text() == ch.error().Text();
        auto put = KeptStateOf("puts").Put("k", JSONValue::Raw("{"));
        ok = ok && !put && put.error().Text() == ch.error().Text();
        auto watched = KeptStateOf("puts").Watch("", [](const StateChange&) { return Ok(); });
        ok = ok && !watched && watched.error().Text() == ch.error().Text();
        auto emitted = Emit("e", JSONValue("x"));
        ok = ok && !emitted &&
             emitted.error().Text() == "emit before Serve: a bundle emits through the runtime that launched it";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ChannelTest, OwnRequestsArePairedWithTheirAnswersByID) {
  ScriptedHost host;
  EXPECT_TRUE(Served().Ready());
  std::vector<std::string> seen;
  host.Respond([&](const OwnRequest& r) -> std::optional<std::string> {
    seen.push_back(r.id + " " + r.method + " " + r.params);
    // The same text goes with both codes, so only the code can decide whether the error matches
    // ErrChanged.
    if (r.method == "changed") return hosttest::ErrorFor(r, CodeChanged, "lost the race");
    if (r.method == "other") return hosttest::ErrorFor(r, -32000, "lost the race");
    if (r.method == "empty") return R"({"id":")" + r.id + R"("})";
    return hosttest::ResultFor(r, R"({"b": [1, 2], "a": null})");
  });
  auto ch = live();
  ASSERT_TRUE(ch);

  auto r = (*ch)->ask("first", R"({"y":1,"x":2})", 5000 * Millisecond);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, R"({"b": [1, 2], "a": null})") << "the raw result, as it came";

  auto changed = (*ch)->ask("changed", "{}", 5000 * Millisecond);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().Text(), "lost the race");
  EXPECT_TRUE(Is(changed.error(), ErrChanged));
  ASSERT_NE(changed.error().Find<Refused>(), nullptr);
  EXPECT_EQ(changed.error().Find<Refused>()->Code, CodeChanged);

  auto other = (*ch)->ask("other", "{}", 5000 * Millisecond);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Text(), "lost the race");
  EXPECT_FALSE(Is(other.error(), ErrChanged));

  auto empty = (*ch)->ask("empty", "{}", 5000 * Millisecond);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  EXPECT_EQ(seen, (std::vector<std::string>{"bundle-1 first {\"y\":1,\"x\":2}", "bundle-2 changed {}",
                                            "bundle-3 other {}", "bundle-4 empty {}"}));
}

TEST(ChannelTest, EachChannelCountsItsOwnIDsFromOne) {
  for (int round = 0; round < 2; ++round) {
    // A new host brings a new channel, and the counter is a member of it; one counter for the
    // process would give bundle-3 in the second round.
    ScriptedHost host;
    auto ch = live();
    ASSERT_TRUE(ch);
    EXPECT_EQ((*ch)->newID(), "bundle-1");
    EXPECT_EQ((*ch)->newID(), "bundle-2");
  }
}

TEST(ChannelTest, ALateAnswerIsDroppedAndChangesNothing) {
  ScriptedHost host;
  auto ch = live();
  ASSERT_TRUE(ch);

  auto timedOut = (*ch)->ask("vorl/state.get", "{}", 100 * Millisecond);
  ASSERT_FALSE(timedOut);
  EXPECT_EQ(timedOut.error().Text(), "the runtime did not answer vorl/state.get in 100ms");
  auto request = host.Next();
  ASSERT_TRUE(request);
  EXPECT_EQ(*request, R"({"id":"bundle-1","jsonrpc":"2.0","method":"vorl/state.get","params":{}})");

  // The answer to bundle-1 comes too late; the next request must get its
  // own answer, not that one.
  host.Send(R"({"id":"bundle-1","result":"late"})");
  auto next = std::async(std::launch::async, [&] { return (*ch)->ask("again", "{}", 5000 * Millisecond); });
  // Seeing this line proves that bundle-2 is already filed, since askAs files the slot before it
  // writes. The answers below cannot come too early.
  EXPECT_EQ(host.Next(), R"({"id":"bundle-2","jsonrpc":"2.0","method":"again","params":{}})");
  // Neither a numeric id nor an unknown one is taken as its answer.
  host.Send(R"({"id":2,"result":"numeric"})");
  host.Send(R"({"id":"bundle-7","result":"unknown"})");
  // The code field is an integer, so this line must not count as an answer and bundle-2 must stay
  // open for the next one.
  host.Send(R"({"id":"bundle-2","error":{"code":"x","message":"bad code"}})");
  host.Send(R"({"id":"bundle-2","result":"own"})");
  auto answer = next.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, R"("own")");
  EXPECT_TRUE(host.Quiet()) << "answers are never answered";
}

TEST(ChannelTest, ConcurrentWritersNeverInterleaveLines) {
  ScriptedHost host;
  auto ch = live();
  ASSERT_TRUE(ch);
  constexpr int kTasks = 8, kLines = 200;
  // Above 4096 bytes Linux may split a write to a pipe, so whole lines depend on the lock in say.
  const std::string big(10000, 'y');
  std::vector<std::thread> tasks;
  for (int t = 0; t < kTasks; ++t) {
    tasks.emplace_back([&, t] {
      // The text around the padding is 16 bytes: 6 for {"t":0, 8 for ,"pad":" and 2 for the end. A
      // two-digit t would change the length checked below.
      for (int i = 0; i < kLines; ++i) (*ch)->say(R"({"t":)" + std::to_string(t) + R"(,"pad":")" + big + "\"}");
    });
  }
  for (int n = 0; n < kTasks * kLines; ++n) {
    auto line = host.Next();
    ASSERT_TRUE(line);
    ASSERT_EQ(line->size(), 10000 + 16) << "a torn line";
  }
  // Joined after the reading, because a writer can block until its output is taken.
  for (auto& t : tasks) t.join();
}

}  // namespace
}  // namespace vorl::sdk
