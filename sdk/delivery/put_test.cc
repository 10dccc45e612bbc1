/*
 * Pins down how a put moves, is checked and is stored. The cases start from valid(), a put that
 * passes checkPut, and change what they are about. The Said tests cover the history and its bound,
 * the checkPut table fixes which refusal wins when several apply, and the codec tests compare
 * exact JSON bytes in both directions.
 */
#include "sdk/delivery/put.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/fmt/fmt.h"
#include "sdk/delivery/envelope.h"

namespace vorl::sdk::delivery {
namespace {

using platform::clock::Time;

const std::string fp = "src2:" + std::string(64, 'a');
const std::string digest = "sha256:" + std::string(64, 'c');

// The history stays empty here: setting Step directly adds no entry, so the first entry in these
// tests comes from Said.
Put valid() {
  Put p;
  p.FP = fp;
  p.Why = "the fix for the login";
  p.Step = "asked";
  // The last argument is the zone offset in seconds, 3600 being one hour east. A nonzero offset
  // lets the tests tell a kept zone from a time turned into UTC.
  p.At = Time::Date(2025, 3, 1, 10, 0, 0, 0, 3600);
  return p;
}

TEST(PutEnded, EndsOnlyAtTheLastThreeSteps) {
  for (auto step : PutSteps) {
    bool ends = step == "done" || step == "refused" || step == "released";
    EXPECT_EQ(PutEnded(step), ends) << step;
  }
  // Steps are compared by exact bytes, so a capital letter makes another word, and an empty step
  // does not count as ended.
  EXPECT_FALSE(PutEnded("Done"));
  EXPECT_FALSE(PutEnded(""));
}

TEST(Said, LeavesAPutAtItsStepAndWordsUnchanged) {
  Put p = valid().Said(Time::Date(2025, 3, 1, 10, 1, 0), "build", "waits");
  ASSERT_EQ(p.Steps.size(), 1u);
  // The later time alone does not make a new entry; only a different step or different words do.
  Put again = p.Said(Time::Date(2025, 3, 2, 0, 0, 0), "build", "waits");
  EXPECT_EQ(again, p);
  EXPECT_EQ(again.Steps.size(), 1u);

  Put reworded = p.Said(Time::Date(2025, 3, 2, 0, 0, 0), "build", "still waits");
  ASSERT_EQ(reworded.Steps.size(), 2u);
  EXPECT_EQ(reworded.Step, "build");
  EXPECT_EQ(reworded.Words, "still waits");
  EXPECT_EQ(reworded.Steps.back().Words, "still waits");
  EXPECT_EQ(p.Steps.size(), 1u) << "the put it was called on is not changed";
}

TEST(Said, KeepsTheNewestSixteenInUTC) {
  Put p = valid();
  // The words differ on each pass, "0" to "15", because repeating both step and words would add
  // nothing and the history would stay at one entry.
  for (int i = 0; i < 16; ++i) p = p.Said(Time::Date(2025, 3, 1, 11, i, 0), "build", platform::fmt::Sprintf("%d", i));
  ASSERT_EQ(p.Steps.size(), 16u);
  EXPECT_EQ(p.Steps.front().Words, "0");

  // Two hours east of UTC: stored as the same instant in UTC.
  Time at = Time::Date(2025, 3, 1, 14, 30, 0, 5, 2 * 3600);
  Put next = p.Said(at, "compose", "waits for the controller");
  ASSERT_EQ(next.Steps.size(), PutStepsKept);
  // The seventeenth entry pushes out the oldest, "0", so the history now starts at "1".
  EXPECT_EQ(next.Steps.front().Words, "1");
  EXPECT_EQ(next.Steps.back(), (PutStep{Time::Date(2025, 3, 1, 12, 30, 0, 5), "compose", "waits for the controller"}));
  EXPECT_EQ(next.Steps.back().At.Offset(), 0);
  EXPECT_EQ(next.At.Offset(), 3600) << "the put's own time keeps its zone";
  EXPECT_EQ(p.Steps.size(), 16u);
  EXPECT_EQ(p.Steps.front().Words, "0");

  // A history read longer than the bound is cut to it at the next step.
  Put longer = p;
  // Built by hand to 16 + 4 = 20 entries, a length Said itself never produces. The next step keeps
  // the newest 15 and adds its own.
  for (int i = 0; i < 4; ++i) longer.Steps.push_back(PutStep{Time(), "x", "y"});
  EXPECT_EQ(longer.Said(at, "person", "").Steps.size(), PutStepsKept);
}

TEST(CheckPut, GivesTheFirstFailureInOrder) {
  struct Case {
    std::string name;
    Put put;
    std::string err;
  };
  auto with = [](auto change) {
    Put p = valid();
    change(p);
    return p;
  };
  const std::vector<Case> cases = {
      {"plain", valid(), ""},
      {"snapshot without composition", with([](Put& p) { p.Step = "snapshot"; }), ""},
      {"every step", with([](Put& p) {
         // A put that has ended is still a valid record, and a filled digest is checked at any
         // step.
         p.Step = "released";
         p.Composed = digest;
       }),
       ""},
      {"old fingerprint", with([](Put& p) {
         // Both the fingerprint and the reason are wrong; the fingerprint's refusal is the one
         // expected, as it is checked first.
         p.FP = "src1:" + std::string(64, 'a');
         p.Why = "";
       }),
       "delivery: a put's fingerprint: delivery: \"src1:" + std::string(64, 'a') +
           "\" is not a fingerprint of the new form, src2: and 64 lowercase hex digits"},
      {"no why and a bad step", with([](Put& p) {
         // The missing reason is reported ahead of the unknown step.
         p.Why = "";
         p.Step = "later";
       }),
       "delivery: a put says why"},
      {"bad step", with([](Put& p) { p.Step = "Done"; }), R"(delivery: "Done" is not a step of a put)"},
      {"short digest", with([](Put& p) { p.Composed = "sha256:" + std::string(63, 'c'); }),
       "delivery: a put's composition digest \"sha256:" + std::string(63, 'c') +
           "\" is not sha256:<64 lowercase hex digits>"},
  };
  for (const auto& c : cases) {
    Status st = checkPut(c.put);
    EXPECT_EQ(st ? "" : st.error().Text(), c.err) << c.name;
  }
}

TEST(PutCodec, WritesThePeersBytes) {
  Put p = valid();
  p.Hold = true;
  p.By = "ann";
  // 120'000'000 nanoseconds are written as ".12", without trailing zeros, and the offset stays
  // "-05:00".
  p.At = Time::Date(2025, 3, 1, 10, 0, 0, 120'000'000, -5 * 3600);
  // The history entry moves to UTC, 10:00:01 at five hours west becoming 15:00:01Z, while the
  // put's own time does not.
  p = p.Said(Time::Date(2025, 3, 1, 10, 0, 1, 0, -5 * 3600), "person", "asks <ann> & bob");
  p.Composed = digest;
  p.Ask = "hold.shop";
  p.Snapshot = "streams saved";
  const std::string golden =
      R"({"v":1,"fp":")" + fp +
      R"(","hold":true,"why":"the fix for the login","by":"ann","at":"2025-03-01T10:00:00.12-05:00",)"
      R"("step":"person","words":"asks \u003cann\u003e \u0026 bob","composed":")" +
      digest +
      R"(","ask":"hold.shop","snapshot":"streams saved","steps":[{"at":"2025-03-01T15:00:01Z",)"
      R"("step":"person","words":"asks \u003cann\u003e \u0026 bob"}]})";
  EXPECT_EQ(*EncodePut(p), golden);

  auto back = DecodePut(golden);
  ASSERT_TRUE(back) << back.error().Text();
  Put expected = p;
  // The encoder writes version 1 without changing p, whose V is still 0, so the expected value
  // needs it set by hand.
  expected.V = 1;
  EXPECT_EQ(*back, expected);
  EXPECT_EQ(back->At.Offset(), -5 * 3600);

  // The least a put writes: its time is always there, even the zero time.
  Put bare = valid();
  bare.At = Time();
  EXPECT_EQ(*EncodePut(bare),
            R"({"v":1,"fp":")" + fp + R"(","why":"the fix for the login","at":"0001-01-01T00:00:00Z","step":"asked"})");
  // A step's words are always written, even empty.
  Put said = bare.Said(Time(), "build", "");
  EXPECT_TRUE(EncodePut(said)->ends_with(R"("steps":[{"at":"0001-01-01T00:00:00Z","step":"build","words":""}]})"));
}

TEST(PutCodec, RefusesBadTimesAndBadPuts) {
  // Stops right after "at": so that each case supplies the value and the loop closes the object.
  const std::string head = R"({"v":1,"fp":")" + fp + R"(","why":"w","step":"asked","at":)";
  struct Case {
    std::string at, err;
  };
  for (const auto& c : std::vector<Case>{
           {"null", ""},
           {R"("2025-03-01T10:00:00+01:00")", ""},
           {"5", "delivery: value does not fit its shape: Time.UnmarshalJSON: input is not a JSON string"},
           {R"("yesterday")",
            "delivery: value does not fit its shape: parsing time \"yesterday\" as "
            "\"2006-01-02T15:04:05Z07:00\": cannot parse \"yesterday\" as \"2006\""},
       }) {
    auto r = DecodePut(head + c.at + "}");
    EXPECT_EQ(r ? "" : r.error().Text(), c.err) << c.at;
  }
  // The time is missing here too, yet the refusal is about the reason: an absent time is not an
  // error.
  EXPECT_EQ(DecodePut(R"({"v":1,"fp":")" + fp + R"(","step":"asked"})").error().Text(), "delivery: a put says why");
  // The fingerprint is bad as well, but a value without a version is refused before its fields are
  // checked.
  EXPECT_TRUE(Is(DecodePut(R"({"fp":"x"})").error(), ErrUnknownVersion));
}

}  // namespace
}  // namespace vorl::sdk::delivery
