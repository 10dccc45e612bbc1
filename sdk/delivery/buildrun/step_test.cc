/*
 * Checks how a step record is read from JSON: which members are kept, which values are refused and
 * in what order. The cases go through DecodeStep, so they cover the version, the shape and the
 * step's own rules together. One step is built by hand and given to checkStep directly, because
 * decoding could not produce it.
 */
#include "sdk/delivery/buildrun/step.h"

#include <gtest/gtest.h>

#include "sdk/delivery/envelope.h"

namespace vorl::sdk::delivery::buildrun {
namespace {

using platform::clock::Time;
using platform::json::Raw;

TEST(Step, DecodesAFullStepAndItsComposeAnswer) {
  // The start is in UTC and the end an hour off it, with milliseconds. "later" is a member the
  // step does not know and must not make decoding fail. The uneven spaces in the result show
  // whether it is copied or written anew.
  const std::string bytes =
      R"({"v":1,"id":"s1","tool":"compose","node":"oak","state":"passed","started":"2025-03-01T10:00:00Z",)"
      R"("ended":"2025-03-01T11:01:00.123+01:00","reason":"r","result":{"built": true, "key":"k",)"
      R"("verdict":{"state":"pass","machines":[ "a" ]}},"later":1})";
  auto step = DecodeStep(bytes);
  ASSERT_TRUE(step.has_value()) << step.error().Text();
  // The end keeps its offset of 3600 seconds and its .123 as 123'000'000 nanoseconds.
  Step want{1, "s1", "compose", "oak", "passed", Time::Date(2025, 3, 1, 10, 0, 0),
            Time::Date(2025, 3, 1, 11, 1, 0, 123'000'000, 3600), "r",
            // Kept exactly as it came.
            Raw{R"({"built": true, "key":"k","verdict":{"state":"pass","machines":[ "a" ]}})"}};
  EXPECT_EQ(*step, want);

  // The result is decoded in a second pass, from the raw text the step kept; the verdict inside it
  // stays raw in turn, spaces included.
  ComposeAnswer answer;
  ASSERT_TRUE(platform::json::Unmarshal(step->Result.text, answer));
  EXPECT_EQ(answer, (ComposeAnswer{true, "k", Raw{R"({"state":"pass","machines":[ "a" ]})"}}));
}

TEST(Step, Check) {
  struct Case {
    std::string json;
    std::string error;
  };
  // Several rows are wrong in more than one way to fix the order: with id "A1" everything after it
  // is bad too, but the id is reported; then comes the node, then the tool, then the state. The
  // last row has good members and lacks only its version.
  const Case cases[] = {
      {R"({"v":1,"id":"0a9","tool":"t","node":"oak","state":"running","started":"2025-03-01T10:00:00Z"})", ""},
      // A running step may carry an end time; an empty or bare-word result is JSON enough.
      {R"({"v":1,"id":"a","tool":"t","node":"oak","state":"running","ended":"2025-03-01T10:00:00Z","result":true})",
       ""},
      {R"({"v":1,"id":"a","tool":"t","node":"oak","state":"refused","result":null})", ""},
      {R"({"v":1,"id":"A1","node":"","tool":"","state":"done"})",
       "delivery: the step id \"A1\" is not lower-case letters and digits"},
      {R"({"v":1,"id":"","tool":"t","node":"oak","state":"passed"})",
       "delivery: the step id \"\" is not lower-case letters and digits"},
      {R"({"v":1,"id":"a","tool":"","state":"done"})", "delivery: the node name is empty"},
      {R"({"v":1,"id":"a","tool":"t","node":"o k","state":"passed"})",
       "delivery: the node name \"o k\" holds a dot, a wildcard, whitespace or a character a key refuses"},
      {R"({"v":1,"id":"a","node":"oak","state":"done"})", "delivery: a step needs its tool"},
      {R"({"v":1,"id":"a","tool":"t","node":"oak","state":"Passed"})",
       "delivery: the step state \"Passed\" is not running, passed, failed or refused"},
      {R"({"id":"a","tool":"t","node":"oak","state":"passed"})",
       "delivery: unknown value version: no version in the value, this reader reads 1"},
  };
  for (const auto& c : cases) {
    auto step = DecodeStep(c.json);
    EXPECT_EQ(step ? "" : step.error().Text(), c.error) << c.json;
    if (!step) {
      // Callers can tell an unknown version from other failures by ErrUnknownVersion, so that
      // error must match it and the other errors must not.
      EXPECT_EQ(Is(step.error(), ErrUnknownVersion), c.error.starts_with("delivery: unknown value version"));
    }
  }

  // A result can only be other than JSON in a step made by hand.
  Step made{1, "a", "t", "oak", "failed", Time::Zero(), Time::Zero(), "", Raw{"not json"}};
  auto st = checkStep(made);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "delivery: the step's result is not JSON");
}

TEST(Step, AStartTimeThatIsNoTimeDoesNotFit) {
  // The other members are valid, so only "yesterday" can be at fault.
  auto step = DecodeStep(R"({"v":1,"id":"a","tool":"t","node":"oak","state":"passed","started":"yesterday"})");
  ASSERT_FALSE(step.has_value());
  // Only the beginning is compared, as the rest of the message comes from the JSON decoder.
  EXPECT_TRUE(step.error().Text().starts_with("delivery: value does not fit its shape: ")) << step.error().Text();
}

}  // namespace
}  // namespace vorl::sdk::delivery::buildrun
