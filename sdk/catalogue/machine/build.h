// What a module's build makes, as the build checks and the built-manifest
// resolution read it.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// Whether an artifact in that language compiles to a binary: the language,
// trimmed and lower-cased, is "go".
bool compilesToABinary(std::string_view language);
// Whether the system, trimmed and lower-cased, is one an artifact compiled to
// a binary may name.
bool knownSystem(std::string_view system);
// The systems joined with ", ".
std::string spokenSystems();

// The name of the binary the artifact compiles to; empty when it compiles to
// none. Without a binary of its own it is the last element of its from, or
// its name when from says no more than "./".
std::string BinaryOf(const Artifact& a);

// The paths the build is made from: every artifact's paths cleaned, without
// duplicates and sorted, with true; empty and false when there is no
// artifact or one of them names no paths (it reads the whole directory).
struct NamedPathsOf {
  Texts paths;
  bool every = false;
};
NamedPathsOf NamedPaths(const Manifest& m);

// Why a host is no public name ("an address rather than a name", ...), or
// empty when it is one.
std::string notAPublicHost(std::string_view host);

// The artifact checks of their own, each sentence beginning with the module.
Texts pathsProblems(std::string_view module, const Artifact& a);
Texts upstreamFileProblems(std::string_view module, const Artifact& a);
Texts bundleEnvProblems(std::string_view module, const Artifact& a);

// The artifacts some resource names by its non-empty text "artifact".
std::set<std::string, std::less<>> runByAResource(const Manifest& m);

}  // namespace vorl::sdk::catalogue
