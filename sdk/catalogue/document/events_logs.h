// The events a module publishes.
#pragma once

#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// The module's emits in order, followed, when it receives contributions, by
// each provisioner event it does not emit already.
Texts EmitsAll(const Manifest& m);

}  // namespace vorl::sdk::catalogue
