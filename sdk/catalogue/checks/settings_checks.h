// The checks of a manifest's settings in the settings form: a module gives
// a default only to a preference of its own, with a why, that one of its
// placeholders asks for; the operator's values and the values the vorl
// places are never given one.
#pragma once

#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// One sentence per problem of each declaration, the declarations in byte
// order of their keys; empty when the manifest declares no settings.
Texts SettingProblems(const Manifest& m);

}  // namespace vorl::sdk::catalogue
