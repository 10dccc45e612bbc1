// The module's files filled from template files of its own.
#pragma once

#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// Whether some resource has a "template" member (whatever its value, null
// included) or some item names a template.
bool Templated(const Manifest& m);

}  // namespace vorl::sdk::catalogue
