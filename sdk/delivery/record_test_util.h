// Helpers shared by the record tests of this folder.
#pragma once

#include <expected>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/json/codec.h"
#include "tests/support/error_matchers.h"

namespace vorl::sdk::delivery::testing {

// "" for success, else the error's text.
template <class T>
std::string errText(const std::expected<T, Error>& r) {
  return support::ErrorTextOf(r);
}

// Writes rec through its field table and reads it back with decode: the
// decoder's error text, or "" when it read back a record equal to rec.
template <class R, class Decode>
std::string roundTrip(const R& rec, Decode decode) {
  Result<std::string> bytes = platform::json::Marshal(rec);
  if (!bytes) return bytes.error().Text();
  auto back = decode(*bytes);
  if (!back) return back.error().Text();
  EXPECT_EQ(*back, rec) << *bytes;
  return "";
}

}  // namespace vorl::sdk::delivery::testing
