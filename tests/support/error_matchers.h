// gmock matchers over the outcome of a call: a Result<T>, a Status, or an
// Error itself.
//
//   EXPECT_THAT(Marshal(r), IsOk());
//   EXPECT_THAT(Marshal(r), IsErrorText("json: unsupported value: NaN"));
//   EXPECT_THAT(DecodeWant(bytes), HasErrorText("is not JSON"));
//   EXPECT_THAT(Put(ctx, key, v), ErrorIs(ErrChanged));
//
// A failed match prints the outcome's error text (or that it succeeded).
#pragma once

#include <expected>
#include <gmock/gmock.h>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace vorl::platform::errors {

// Outcomes print as their error text in test messages.
inline void PrintTo(const Error& err, std::ostream* os) { *os << "error " << ::testing::PrintToString(err.Text()); }
template <class T>
void PrintTo(const Result<T>& r, std::ostream* os) {
  if (r)
    *os << "success";
  else
    PrintTo(r.error(), os);
}

}  // namespace vorl::platform::errors

namespace vorl::support {

namespace detail {
inline const Error* errorOf(const Error& err) { return &err; }
template <class T>
const Error* errorOf(const std::expected<T, Error>& r) {
  return r ? nullptr : &r.error();
}
}  // namespace detail

// "" for success, else the error's text.
template <class Outcome>
std::string ErrorTextOf(const Outcome& outcome) {
  const Error* err = detail::errorOf(outcome);
  return err == nullptr ? "" : err->Text();
}

MATCHER(IsOk, "succeeds") {
  const Error* err = detail::errorOf(arg);
  if (err != nullptr) *result_listener << "which failed with " << ::testing::PrintToString(err->Text());
  return err == nullptr;
}

// Fails with exactly this text.
MATCHER_P(IsErrorText, text, "fails with the text " + ::testing::PrintToString(std::string(text))) {
  const Error* err = detail::errorOf(arg);
  if (err == nullptr) {
    *result_listener << "which succeeded";
    return false;
  }
  *result_listener << "whose text is " << ::testing::PrintToString(err->Text());
  return err->Text() == std::string_view(text);
}

// Fails with a text that holds this part.
MATCHER_P(HasErrorText, part, "fails with a text holding " + ::testing::PrintToString(std::string(part))) {
  const Error* err = detail::errorOf(arg);
  if (err == nullptr) {
    *result_listener << "which succeeded";
    return false;
  }
  *result_listener << "whose text is " << ::testing::PrintToString(err->Text());
  return err->Text().find(std::string_view(part)) != std::string::npos;
}

// Fails with an error that is, or wraps, the sentinel.
MATCHER_P(ErrorIs, sentinel, "fails as " + ::testing::PrintToString(static_cast<const Error&>(sentinel).Text())) {
  const Error* err = detail::errorOf(arg);
  if (err == nullptr) {
    *result_listener << "which succeeded";
    return false;
  }
  *result_listener << "whose text is " << ::testing::PrintToString(err->Text());
  return Is(*err, sentinel);
}

}  // namespace vorl::support
