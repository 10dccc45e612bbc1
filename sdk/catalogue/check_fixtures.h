// Manifests for the tests of the check families, read from JSON texts.
#pragma once

#include <gtest/gtest.h>
#include <string_view>

#include "sdk/catalogue/manifest.h"

namespace vorl::sdk::catalogue {

// The keyed members of a JSON text, read strictly; a text that does not read
// fails the test.
inline Manifest manifestOf(std::string_view text) {
  Manifest m;
  Status st = decodeFields(text, m);
  EXPECT_TRUE(st) << st.error().Text() << "\n" << text;
  return m;
}

// The same, marked as written in the config form.
inline Manifest configManifestOf(std::string_view text) {
  Manifest m = manifestOf(text);
  m.forms.Config.emplace_back(kConfigRefMark);
  return m;
}

}  // namespace vorl::sdk::catalogue
