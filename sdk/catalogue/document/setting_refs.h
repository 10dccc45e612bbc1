// The settings a manifest asks for: the keys of the setting placeholders
// written into its resources, items, contributions and served values.
#pragma once

#include <string_view>

#include "sdk/catalogue/model/manifest.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

// The distinct keys of the setting placeholders in a text, in order of
// first use.
Texts settingsUsed(std::string_view text);

// Every key asked for in a file's "content", a service's "unit", the text
// items of a container's "groups", each item's content, and the texts
// directly inside each contribution (both shapes) and each served
// provision's values. Deeper texts are not searched.
WordSet settingKeysAskedOutsideOwners(const Manifest& m);

// Those keys and the ones asked for in a directory's "owner": every key the
// manifest asks for at all. A file's "takes-settings" entries do not ask.
WordSet settingKeysUsedBy(const Manifest& m);

}  // namespace vorl::sdk::catalogue
