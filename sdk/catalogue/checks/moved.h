// How a resource's records are owned at runtime, as the moved-module and
// placeholder checks read it.
#pragma once

#include <string>

#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// "managed" when the resource says a non-empty "into", else "seed" when its
// "create-once" is the truth value true, else "owned".
std::string ownershipOf(const Values& resource);

}  // namespace vorl::sdk::catalogue
