// The directory and access references of a manifest ("${dir:<id>}",
// "${access:<id>}") and how they are filled on a machine.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// Directory (or access) id to its absolute path on the machine.
using DirMap = std::map<std::string, std::string, std::less<>>;

// A text with its references filled, and the fault of the last reference
// that could not be: that one stays as written.
struct Filled {
  std::string Text;
  std::optional<Error> Err;
};

// Fills every "${dir:<id>}" of s from dirs, left to right.
Filled dirFill(std::string_view s, const DirMap& dirs, std::string_view module);
// Fills every "${access:<id>}" of s from accesses, left to right.
Filled accessFill(std::string_view s, const DirMap& accesses, std::string_view module);

// The ids of the manifest's directory resources, each to the empty text.
DirMap directoriesOf(const Manifest& m);

// The map's ids quoted and sorted by their quoted form, as a choice:
// "nothing", "a", "a or b", "a, b or c".
std::string namesOfDirs(const DirMap& dirs);
std::string namesOfAccessIDs(const DirMap& accesses);

}  // namespace vorl::sdk::catalogue
