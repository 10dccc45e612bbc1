// A table of manifests for the tests of the strict reader's own checks.
#pragma once

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sdk/catalogue/check_fixtures.h"
#include "sdk/catalogue/own_checks.h"

namespace vorl::sdk::catalogue {

using OwnCheck = void (*)(const Manifest&, Texts&);

struct OwnCase {
  std::string doc;
  Texts problems;
};

// Runs the check over each manifest and compares its problems sorted, as
// the reader shows them: map entries come in no fixed order.
inline void expectOwnProblems(OwnCheck check, const std::vector<OwnCase>& cases) {
  for (const OwnCase& c : cases) {
    SCOPED_TRACE(c.doc);
    Texts found;
    check(manifestOf(c.doc), found);
    std::sort(found.begin(), found.end());
    Texts want = c.problems;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(found, want);
  }
}

}  // namespace vorl::sdk::catalogue
