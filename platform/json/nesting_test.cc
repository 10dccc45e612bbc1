// Values nested to the reader's depth limit, read and walked on a thread
// whose stack is far smaller than such nesting would need if any walk
// recursed.
#include <pthread.h>

#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "platform/fmt/fmt.h"
#include "platform/json/json.h"
#include "tests/support/error_matchers.h"

namespace vorl::platform::json {
namespace {

constexpr size_t kSmallStack = 256 * 1024;

// Runs f to its end on a thread with a small stack.
void onSmallStack(const std::function<void()>& f) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kSmallStack), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&f)), 0);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// depth containers, alternating objects and arrays: {"k":[{"k":[... 1 ...]}]}
std::string nested(size_t depth) {
  std::string open, close;
  for (size_t i = 0; i < depth; ++i) {
    open += i % 2 == 0 ? "{\"k\":" : "[";
    close += i % 2 == 0 ? "}" : "]";
  }
  return open + "1" + std::string(close.rbegin(), close.rend());
}

struct Holder {
  Any args;
  static constexpr auto JsonFields() { return Fields(Field("args", &Holder::args)); }
};

TEST(Nesting, ValuesAtTheDepthLimitAreReadAndWalkedOnASmallStack) {
  const std::string text = nested(kMaxDepth);
  onSmallStack([&] {
    Result<Document> doc = ParseWholeView(text);
    ASSERT_TRUE(doc) << doc.error().Text();

    // The writer, sorted or not, gives the text back.
    Writer w;
    w.Write(doc->Root());
    EXPECT_EQ(w.Text(), text);
    Result<std::string> sorted = SortKeys(text);
    ASSERT_TRUE(sorted);
    EXPECT_EQ(*sorted, text);

    // The generic form: built, copied, compared, written, printed and
    // destroyed.
    Result<Any> any = ToAny(doc->Root());
    ASSERT_TRUE(any);
    {
      Any copy = *any;
      EXPECT_TRUE(copy == *any);
      copy = Any();
      EXPECT_FALSE(copy == *any);
    }
    EXPECT_EQ(ToJson(*any), text);
    std::string printed = fmt::Sprintf("%v", doc->Root());
    EXPECT_TRUE(printed.starts_with("map[k:[map[k:[")) << printed.substr(0, 40);
    EXPECT_EQ(printed.size(), (kMaxDepth / 2) * std::string("map[k:[]]").size() + 1);

    // Through the codec: a record with a generic member.
    Holder h;
    ASSERT_THAT(Unmarshal("{\"args\":" + nested(kMaxDepth - 1) + "}", h), support::IsOk());
    EXPECT_EQ(Marshal(h), "{\"args\":" + nested(kMaxDepth - 1) + "}");
  });
}

TEST(Nesting, OneLevelOverTheLimitFailsCleanlyOnASmallStack) {
  const std::string text = nested(kMaxDepth + 1);
  onSmallStack([&] {
    EXPECT_THAT(ParseWholeView(text), support::IsErrorText("invalid character '{' exceeded max depth"));
    EXPECT_THAT(ParseFirstView(text), support::IsErrorText("invalid character '{' exceeded max depth"));
    Holder h;
    EXPECT_THAT(Unmarshal("{\"args\":" + nested(kMaxDepth) + "}", h),
                support::IsErrorText("invalid character '[' exceeded max depth"));
  });
}

}  // namespace
}  // namespace vorl::platform::json
