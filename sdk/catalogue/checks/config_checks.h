// The checks of the values a manifest declares in the config form: each
// value says its type and description, has a default or is required, is
// placed by some file or read by the module's code, and keeps to its own
// validation; each placeholder names a declared value; each mergeable file
// says which values it takes; each file reloaded or restarted on exists.
#pragma once

#include <map>
#include <string>

#include "sdk/catalogue/model/manifest.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

// A settings-form manifest may not carry the config form's typed members:
// one sentence per declaration that does.
Texts TypedSettingProblems(const Manifest& m);

// Every problem of a config-form manifest's values, placeholders, taken
// keys and reload lists; empty at once for a manifest in the settings form.
Texts ConfigProblems(const Manifest& m);
// The taken keys of mergeable files, and the mergeable files that name none.
Texts configTakesProblems(const Manifest& m);
// The "reload-on" and "restart-on" entries that name no file.
Texts reflectsProblems(const Manifest& m);

// The keys something places: the asked keys and the keys every resource
// takes.
WordSet configPlaced(const Manifest& m);
// The keys a mergeable file takes that no placeholder asks for: the file's
// own default applies while they are not set.
WordSet fileFallsBack(const Manifest& m);
// Key to the name a mergeable file lays it under, from the object entries of
// every mergeable file; a later entry for the same key wins.
std::map<std::string, std::string, std::less<>> renamedTaken(const Manifest& m);

}  // namespace vorl::sdk::catalogue
