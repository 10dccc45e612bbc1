#include "sdk/process/queue.h"

#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

// The bus layer's inner header: the test builds a client message by hand.
#include "platform/bus/internal.h"

namespace vorl::sdk::process {
namespace {

// A next function that plays a script: each step a message (by subject) or
// an error; past the end it cancels the context, as a caller ending the
// queue would.
struct script {
  std::deque<Result<Message>> steps;
  const context::CancelFunc& cancel;
  int calls = 0;

  NextFunc next() {
    return [this](const Context&) -> Result<Message> {
      ++calls;
      if (steps.empty()) {
        cancel();
        return Fail(errNoMessage);
      }
      Result<Message> r = std::move(steps.front());
      steps.pop_front();
      return r;
    };
  }
};

Message named(const std::string& subject) {
  Message m;
  m.Subject = subject;
  return m;
}

TEST(RunQueue, EmptyPullsAreFollowedAtOnceAndMessagesHandedOverInOrder) {
  auto [ctx, cancel] = context::WithCancel(Context());
  script s{{named("a"), Fail(errNoMessage), Fail(errNoMessage), named("b")}, cancel};
  std::vector<std::string> handled;
  Status st = runQueue(ctx, s.next(), [&](const Message& m) { handled.push_back(m.Subject); });
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(Is(st.error(), context::ErrCanceled)) << st.error().Text();
  EXPECT_EQ(handled, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.calls, 5);
}

TEST(RunQueue, APullThatFailsEndsTheQueueWithItsError) {
  auto [ctx, cancel] = context::WithCancel(Context());
  script s{{named("a"), Fail(Error("the pull could not be asked for")), named("never")}, cancel};
  int handled = 0;
  Status st = runQueue(ctx, s.next(), [&](const Message&) { ++handled; });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "the pull could not be asked for");
  EXPECT_EQ(handled, 1);
}

TEST(RunQueue, AnEndedContextWinsOverTheErrorNextGives) {
  auto [ctx, cancelFirst] = context::WithCancel(Context());
  const context::CancelFunc& cancel = cancelFirst;
  // The context ends while the pull is under way, and the pull fails.
  NextFunc next = [&](const Context&) -> Result<Message> {
    cancel();
    return Fail(Error("pull cut short"));
  };
  Status st = runQueue(ctx, next, [](const Message&) {});
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(Is(st.error(), context::ErrCanceled)) << st.error().Text();

  // A handler that ends the context: no further pull is made.
  auto [ctx2, cancel2] = context::WithCancel(Context());
  script s{{named("a"), named("b")}, cancel2};
  EXPECT_FALSE(runQueue(ctx2, s.next(), [&](const Message&) { cancel2(); }).has_value());
  EXPECT_EQ(s.calls, 1);
}

// A message without JetStream metadata (no reply subject of a stream) still
// becomes a Message: its data copied, each header's first value, and a
// delivery count of 1.
TEST(Message, MadeFromAMessageWithoutMetadataCountsOneDelivery) {
  natsMsg* raw = nullptr;
  ASSERT_EQ(natsMsg_Create(&raw, "work.a", nullptr, "body", 4), NATS_OK);
  ASSERT_EQ(natsMsgHeader_Add(raw, "x-kind", "first"), NATS_OK);
  ASSERT_EQ(natsMsgHeader_Add(raw, "x-kind", "second"), NATS_OK);
  ASSERT_EQ(natsMsgHeader_Set(raw, "x-other", "o"), NATS_OK);
  bus::Msg pulled = bus::detail::MsgAccess::Adopt(raw, nullptr);
  ASSERT_FALSE(pulled.Delivered().has_value());

  Message m = Message::From(pulled);
  EXPECT_EQ(m.Subject, "work.a");
  EXPECT_EQ(m.Body, "body");
  EXPECT_EQ(m.Headers, (std::map<std::string, std::string>{{"x-kind", "first"}, {"x-other", "o"}}));
  EXPECT_EQ(m.Delivered, 1u);
}

TEST(Message, AMessageNotPulledFromAQueueCannotBeAnswered) {
  Message m;
  EXPECT_FALSE(m.Ack().has_value());
  EXPECT_FALSE(m.NakWithDelay(std::chrono::seconds(1)).has_value());
  EXPECT_FALSE(m.Term().has_value());
}

}  // namespace
}  // namespace vorl::sdk::process
