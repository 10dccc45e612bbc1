// The checks of optional requirements: each named once and required, and
// the files that depend on one delivered only while it is bound, or naming
// what stands in for it while it is absent.
#pragma once

#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// One sentence per problem, in the order found; every sentence begins with
// the module's name.
Texts OptionalProblems(const Manifest& m);

}  // namespace vorl::sdk::catalogue
