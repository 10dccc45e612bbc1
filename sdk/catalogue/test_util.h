// Helpers shared by the tests of this folder.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/json/codec.h"
#include "sdk/catalogue/unknown_fields.h"

namespace vorl::sdk::catalogue {

// A document a reader refuses: the whole error text, and the unknown key
// that stays findable inside the error, if any.
struct Refusal {
  std::string doc;
  std::string err;
  std::optional<std::string> unknown;
};

template <class T>
void expectRefused(const Refusal& r) {
  SCOPED_TRACE(r.doc);
  T value;
  Status st = platform::json::Unmarshal(r.doc, value);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), r.err);
  EXPECT_EQ(asUnknownField(st.error()), r.unknown);
}

// The keyed members of a manifest document that is expected to read.
inline Manifest manifestOf(std::string_view doc) {
  Manifest m;
  Status st = decodeFields(doc, m);
  EXPECT_TRUE(st) << doc << ": " << (st ? "" : st.error().Text());
  return m;
}

}  // namespace vorl::sdk::catalogue
