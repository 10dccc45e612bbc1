// Where a module offers a provision.
#pragma once

#include <string_view>

#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// Whether some offer of the module names the provision at that scope (an
// offer that names no scope is at "node").
bool providesAt(const Manifest& m, std::string_view provision, std::string_view scope);

}  // namespace vorl::sdk::catalogue
