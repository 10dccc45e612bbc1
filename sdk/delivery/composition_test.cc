/*
 * Fixes the composition verdict's rules and their order, the view of a finished verdict, the exact
 * bytes of the encoded record and what counts as equal. Each test starts from a helper's verdict
 * that has a valid group and heads hash but no words or commit, and fills in what its case needs.
 * The expected bytes depend on field order, left-out empty fields and escaping, so a change to any
 * of these shows up here.
 */
#include "sdk/delivery/composition.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/json/codec.h"

namespace vorl::sdk::delivery {
namespace {

// Not valid as it stands for any of the three states: pass and fail still need a commit, fail and
// waits still need words. V stays 0.
CompositionVerdict verdict(std::string state) {
  CompositionVerdict v;
  v.Group = "shop";
  v.Heads = "0123456789ab";
  v.State = std::move(state);
  return v;
}

TEST(CheckCompositionVerdict, GivesTheFirstFailureInOrder) {
  struct Case {
    std::string name;
    CompositionVerdict v;
    std::string err;
  };
  // Takes the change as auto, so each case can hand over its own lambda and get back a finished
  // verdict by value.
  auto with = [](std::string state, auto change) {
    CompositionVerdict v = verdict(std::move(state));
    change(v);
    return v;
  };
  const std::vector<Case> cases = {
      {"pass",
       with("pass",
            [](auto& v) {
              // Warnings and composed machines do not stand in the way of a pass.
              v.SDK = "abc";
              v.Warnings = {"w"};
              v.Machines = {"m"};
            }),
       ""},
      {"fail",
       with("fail",
            [](auto& v) {
              v.SDK = "abc";
              v.Words = "broke";
              v.Machine = "m";
              v.Machines = {"m"};
            }),
       ""},
      {"waits", with("waits", [](auto& v) { v.Words = "the composer"; }), ""},
      {"no group",
       with("pass",
            [](auto& v) {
              // Both the group and the heads are bad; the group is checked first, so only it is
              // reported.
              v.Group = "";
              v.Heads = "";
            }),
       "delivery: a composition names no group"},
      {"short heads", with("pass", [](auto& v) { v.Heads = "0123456789a"; }),
       R"(delivery: the composition's heads hash "0123456789a" is not 12 lowercase hex digits)"},
      {"upper heads", with("pass", [](auto& v) { v.Heads = "0123456789AB"; }),
       R"(delivery: the composition's heads hash "0123456789AB" is not 12 lowercase hex digits)"},
      {"negative time", with("bogus", [](auto& v) { v.Took = -1; }), "delivery: the composition's time is negative"},
      {"fail without words", with("fail", [](auto&) {}), "delivery: a composition that failed gives no words"},
      {"fail without sdk", with("fail", [](auto& v) { v.Words = "x"; }),
       "delivery: a composition that failed names no vorl-sdk commit"},
      {"pass without sdk", with("pass", [](auto& v) { v.Words = "x"; }),
       "delivery: a composition that passed names no vorl-sdk commit"},
      {"pass with words",
       with("pass",
            [](auto& v) {
              // The commit has to be set here, or the missing commit would be reported before the
              // words.
              v.SDK = "abc";
              v.Words = "x";
            }),
       "delivery: a composition that passed names no failure"},
      {"pass with a machine",
       with("pass",
            [](auto& v) {
              v.SDK = "abc";
              v.Machine = "m";
            }),
       "delivery: a composition that passed names no failure"},
      {"waits without words", with("waits", [](auto&) {}), "delivery: a composition that waits does not say for what"},
      {"waits with machines",
       with("waits",
            [](auto& v) {
              // The words are given so that the check gets past them and reaches the rule about
              // machines.
              v.Words = "x";
              v.Machines = {"m"};
            }),
       "delivery: a composition that waits composed no machine"},
      {"waits with a machine",
       with("waits",
            [](auto& v) {
              v.Words = "x";
              v.Machine = "m";
            }),
       "delivery: a composition that waits composed no machine"},
      {"other state", with("Pass", [](auto& v) { v.SDK = "abc"; }),
       R"(delivery: the composition state "Pass" is not pass, fail or waits)"},
  };
  for (const auto& c : cases) {
    Status st = checkCompositionVerdict(c.v);
    // A passing status has no error to read, so it is turned into the empty text that marks an
    // accepted case.
    EXPECT_EQ(st ? "" : st.error().Text(), c.err) << c.name;
  }
}

TEST(CompositionVerdict, ViewsOnlyAFinishedVerdict) {
  CompositionVerdict waits = verdict("waits");
  waits.Words = "the composer";
  EXPECT_FALSE(waits.Composition().has_value());

  CompositionVerdict failed = verdict("fail");
  failed.Words = "broke";
  failed.SDK = "abc";
  failed.Machines = {"m1", "m2"};
  // Neither the blamed machine nor the time is part of the view, so the expected value below lacks
  // them.
  failed.Machine = "m2";
  failed.Took = 12;
  auto view = failed.Composition();
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(*view, (Composition{"fail", "broke", "abc", {"m1", "m2"}}));
  EXPECT_EQ(platform::json::Marshal(*view), R"({"state":"fail","words":"broke","sdk":"abc","machines":["m1","m2"]})");
  // A view is not checked when marshalled: a pass without a commit is written, with its empty
  // fields left out.
  EXPECT_EQ(platform::json::Marshal(Composition{"pass", "", "", {}}), R"({"state":"pass"})");
}

TEST(CompositionVerdictCodec, WritesThePeersBytes) {
  CompositionVerdict v = verdict("fail");
  v.Words = "m2: <refused> & more";
  v.SDK = "0a1b2c";
  v.Machines = {"m1", "m2"};
  v.Machine = "m2";
  v.Warnings = {"w1"};
  v.Took = 1500;
  // In this raw literal the backslashes stand for themselves: the encoder writes <, > and & as
  // six-character escapes. The leading "v":1 comes from the encoder, since the verdict's own V is
  // 0.
  const std::string golden =
      R"({"v":1,"group":"shop","heads":"0123456789ab","state":"fail","words":"m2: \u003crefused\u003e \u0026 more",)"
      R"("sdk":"0a1b2c","machines":["m1","m2"],"machine":"m2","warnings":["w1"],"took":1500})";
  EXPECT_EQ(*EncodeCompositionVerdict(v), golden);

  // Shows the shortest valid record: every empty list and text that may be omitted is gone, and so
  // is a time of 0.
  CompositionVerdict waits = verdict("waits");
  waits.Words = "the composer";
  EXPECT_EQ(*EncodeCompositionVerdict(waits),
            R"({"v":1,"group":"shop","heads":"0123456789ab","state":"waits","words":"the composer"})");

  auto back = DecodeCompositionVerdict(golden);
  ASSERT_TRUE(back) << back.error().Text();
  // Encoding left V at 0 in this verdict, while the decoded one carries 1. As V takes part in the
  // comparison, it has to be set before the two can be equal.
  v.V = 1;
  EXPECT_TRUE(SameCompositionVerdict(*back, v));

  // Well-formed JSON with the right version still fails when it breaks a rule of the verdict.
  EXPECT_EQ(DecodeCompositionVerdict(R"({"v":1,"group":"g","heads":"0123456789ab","state":"pass"})").error().Text(),
            "delivery: a composition that passed names no vorl-sdk commit");
  EXPECT_EQ(EncodeCompositionVerdict(verdict("nope")).error().Text(),
            R"(delivery: the composition state "nope" is not pass, fail or waits)");
}

TEST(SameCompositionVerdict, ComparesListsInOrder) {
  CompositionVerdict a = verdict("pass");
  a.Machines = {"m1", "m2"};
  CompositionVerdict b = a;
  EXPECT_TRUE(SameCompositionVerdict(a, b));
  b.Machines = {"m2", "m1"};
  EXPECT_FALSE(SameCompositionVerdict(a, b));
  b = a;
  // Only the version differs now, and that alone makes the verdicts unequal.
  b.V = 1;
  EXPECT_FALSE(SameCompositionVerdict(a, b));
  b = a;
  // A list with one empty warning is not the same as an empty list.
  b.Warnings = {""};
  EXPECT_FALSE(SameCompositionVerdict(a, b));
}

}  // namespace
}  // namespace vorl::sdk::delivery
