#include "sdk/process/state_bucket.h"

#include <atomic>
#include <gtest/gtest.h>

namespace vorl::sdk::process {
namespace {

TEST(StateWatchPattern, Table) {
  struct Case {
    std::string key, want;
  } cases[] = {
      {"", ">"},
      {"a", "a"},
      {"a.b", "a.b"},
      {"a.**", "a.>"},
      {"**", ">"},
      {"a.*", "a.*"},
      {"*.x.**", "*.x.>"},
      // Only a part that is exactly "**" becomes ">".
      {"a.**b", "a.**b"},
      {"a.***", "a.***"},
      {"a.**.b", "a.>.b"},
  };
  for (const Case& c : cases) EXPECT_EQ(watchPattern(c.key), c.want) << c.key;
}

// A state whose bucket cannot be opened: every operation gives the opening's
// error inside the state's bucket message and runs nothing after it.
TEST(StateStore, OpeningErrorNamesModuleStateAndBucket) {
  static const Error cause = Error::Sentinel("no such bucket");
  std::atomic<int> opened = 0;
  State st;
  st.Module = "vorl-delivery-assigner";
  st.Name = "puts";
  st.kv = [&](const Context& ctx) -> Result<bus::KeyValue> {
    opened++;
    EXPECT_TRUE(ctx.Deadline().has_value()) << "every opening has a time limit";
    return Fail(cause);
  };
  st.closed = [] { return false; };
  EXPECT_EQ(st.bucket(), "vorl-delivery-assigner_puts");

  const std::string want = "vorl-delivery-assigner's state puts (bucket vorl-delivery-assigner_puts): no such bucket";
  auto check = [&](const Error& err) {
    EXPECT_EQ(err.Text(), want);
    EXPECT_TRUE(Is(err, cause));
  };
  check(st.Get("k").error());
  check(st.Create("k", JSONValue("v")).error());
  check(st.Update("k", JSONValue("v"), 3).error());
  check(st.Put("k", JSONValue("v")).error());
  check(st.Keys().error());
  check(st.Delete("k").error());
  int handled = 0;
  check(st.Watch("k", [&](const StateChange&) -> Status {
            handled++;
            return Ok();
          }).error());
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(opened, 7);
}

// A value that cannot be written as JSON fails with the writer's own error
// before the bucket is opened.
TEST(StateStore, UnwritableValueFailsBeforeOpening) {
  int opened = 0;
  State st;
  st.Module = "m";
  st.Name = "s";
  st.kv = [&](const Context&) -> Result<bus::KeyValue> {
    opened++;
    return Fail(Error("unreachable"));
  };
  const JSONValue bad = JSONValue::Raw("{not json");
  const std::string writer = bad.Text().error().Text();
  EXPECT_EQ(st.Create("k", bad).error().Text(), writer);
  EXPECT_EQ(st.Update("k", bad, 1).error().Text(), writer);
  EXPECT_EQ(st.Put("k", bad).error().Text(), writer);
  EXPECT_EQ(opened, 0);
}

}  // namespace
}  // namespace vorl::sdk::process
