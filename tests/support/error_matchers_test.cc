/*
 * Exercises the matchers on outcomes from small helpers that succeed or fail on request. One test
 * checks verdicts, both matching and not; the other captures the explanation a mismatch writes.
 */
#include "tests/support/error_matchers.h"

#include <gtest/gtest.h>

namespace vorl::support {
namespace {

using ::testing::Not;

// The static local keeps the returned reference valid and gives every caller the same sentinel
// object.
const Error& errGone() {
  static const Error sentinel = Error::Sentinel("the thing is gone");
  return sentinel;
}

// The failure wraps errGone(), so ErrorIs can find the sentinel beneath the longer text.
Result<int> number(bool ok) {
  if (ok) return 7;
  return Fail(Error("reading the number: the thing is gone", errGone()));
}

Status status(bool ok) { return ok ? Ok() : Fail("the status is bad"); }

TEST(ErrorMatchers, MatchResultsStatusesAndErrors) {
  EXPECT_THAT(number(true), IsOk());
  EXPECT_THAT(status(true), IsOk());
  EXPECT_THAT(number(false), Not(IsOk()));

  EXPECT_THAT(number(false), IsErrorText("reading the number: the thing is gone"));
  EXPECT_THAT(number(false), Not(IsErrorText("reading the number")));
  // Success never equals an empty text: the matcher returns false before comparing, though
  // ErrorTextOf gives "" for success.
  EXPECT_THAT(number(true), Not(IsErrorText("")));
  EXPECT_THAT(status(false), IsErrorText("the status is bad"));
  EXPECT_THAT(Error("plain"), IsErrorText("plain"));

  EXPECT_THAT(number(false), HasErrorText("the number"));
  EXPECT_THAT(number(false), Not(HasErrorText("the status")));
  // An empty part is found at position 0 of any error text, so only the success check makes this a
  // mismatch.
  EXPECT_THAT(status(true), Not(HasErrorText("")));

  EXPECT_THAT(number(false), ErrorIs(errGone()));
  EXPECT_THAT(status(false), Not(ErrorIs(errGone())));
  EXPECT_THAT(number(true), Not(ErrorIs(errGone())));

  EXPECT_EQ(ErrorTextOf(number(false)), "reading the number: the thing is gone");
  EXPECT_EQ(ErrorTextOf(status(true)), "");
}

TEST(ErrorMatchers, DescribeTheOutcomeOnAMismatch) {
  ::testing::StringMatchResultListener listener;
  // ExplainMatchResult returns the verdict as a bool, so a deliberate mismatch doesn't fail the
  // test.
  EXPECT_FALSE(::testing::ExplainMatchResult(IsErrorText("other"), status(false), &listener));
  EXPECT_EQ(listener.str(), "whose text is \"the status is bad\"");
  ::testing::StringMatchResultListener ok;
  EXPECT_FALSE(::testing::ExplainMatchResult(IsErrorText("x"), status(true), &ok));
  EXPECT_EQ(ok.str(), "which succeeded");
}

}  // namespace
}  // namespace vorl::support
