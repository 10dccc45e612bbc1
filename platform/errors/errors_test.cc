/*
 * Exercises error values from both sides: identity, wrapping and payloads first, then Result and
 * the return-on-error macros. ErrGone is the shared sentinel, and the helpers half and quarter
 * form a small call chain through which its wrapped form must travel intact.
 */
#include "platform/errors/errors.h"

#include <gtest/gtest.h>

namespace vorl::platform::errors {
namespace {

const Error& ErrGone() {
  // The static keeps one Rep for the whole run, so each call returns the same identity for Is to
  // compare.
  static const Error e = Error::Sentinel("the thing is gone");
  return e;
}

struct Code : Payload {
  explicit Code(int c) : code(c) {}
  int code;
};

TEST(Errors, IsWalksTheWrappedChainBySentinelIdentity) {
  Error wrapped = Wrap("reading the record", Wrap("delivery: want", ErrGone()));
  EXPECT_EQ(wrapped.Text(), "reading the record: delivery: want: the thing is gone");
  EXPECT_TRUE(Is(wrapped, ErrGone()));
  // Same text, other identity: not the sentinel.
  EXPECT_FALSE(Is(Error("the thing is gone"), ErrGone()));
  ASSERT_NE(wrapped.Cause(), nullptr);
  EXPECT_EQ(wrapped.Cause()->Text(), "delivery: want: the thing is gone");
}

TEST(Errors, LikeCarriesTheIdentityWithItsOwnText) {
  Error e = Error::Like(ErrGone(), "the key was written first (code -32010)");
  EXPECT_TRUE(Is(Wrap("putting", e), ErrGone()));
  EXPECT_EQ(e.Text(), "the key was written first (code -32010)");
}

TEST(Errors, PayloadIsFoundThroughCausesAndSurvivesCopies) {
  Error base = Error("bus said no").WithPayload(std::make_shared<Code>(503));
  Error outer = Wrap("calling", base);
  ASSERT_NE(outer.Find<Code>(), nullptr);
  // The payload sits on the inner error, so Find has to step from the outer one to its cause.
  EXPECT_EQ(outer.Find<Code>()->code, 503);
  EXPECT_EQ(Error("plain").Find<Code>(), nullptr);
  // A payload does not change identity.
  Error tagged = ErrGone().WithPayload(std::make_shared<Code>(1));
  EXPECT_TRUE(Is(tagged, ErrGone()));
}

TEST(Errors, ResultCarriesValueOrError) {
  auto half = [](int n) -> Result<int> {
    if (n % 2 != 0) return Fail("the number is odd");
    return n / 2;
  };
  EXPECT_EQ(half(4).value(), 2);
  ASSERT_FALSE(half(3).has_value());
  EXPECT_EQ(half(3).error().Text(), "the number is odd");
}

}  // namespace
}  // namespace vorl::platform::errors

namespace vorl::platform::errors {
namespace {

Result<int> half(int n) {
  // Fail turns the wrapped error into a std::unexpected, which converts to the Result this
  // function returns.
  if (n % 2 != 0) return Fail(Wrap("halving", ErrGone()));
  return n / 2;
}

Result<int> quarter(int n) {
  // The macro names its temporary after the line number, so two uses in one scope must stand on
  // separate lines.
  VORL_ASSIGN_OR_RETURN(int h, half(n));
  VORL_ASSIGN_OR_RETURN(int q, half(h));
  return q;
}

Status checkQuarter(int n) {
  // Only the outcome is tested here; the quartered value is discarded and the error, if there is
  // one, moves on into a Status.
  VORL_RETURN_IF_ERROR(quarter(n));
  return Ok();
}

TEST(Errors, ReturnOnErrorHelpersPassTheErrorOnUnchanged) {
  EXPECT_EQ(quarter(8).value(), 2);
  Result<int> odd = quarter(6);  // 6 halves to 3, which does not
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().Text(), "halving: the thing is gone");
  EXPECT_TRUE(Is(odd.error(), ErrGone()));
  EXPECT_TRUE(checkQuarter(4));
  // 5 fails in the first halving, so this covers the early return that quarter(6) passes by.
  EXPECT_FALSE(checkQuarter(5));
}

}  // namespace
}  // namespace vorl::platform::errors
