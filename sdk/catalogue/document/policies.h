// How the vorl treats a module as a whole: its upgrade policy (how a new
// build reaches the machines that run it), its unhealthy policy (how loud its
// failure is) and its zone (a named zone one of its listens answers). The
// problem families never fail; the derived upgrade policy says which policy
// actually applies, where it comes from and why.
#pragma once

#include <string>
#include <string_view>

#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// The upgrade policy that applies to a module.
struct DerivedUpgradePolicy {
  // "roll", "together" or "record".
  std::string Policy;
  // "the bus", "module", "irreplaceable data" or "default".
  std::string From;
  // Empty for the default.
  std::string Why;
  bool operator==(const DerivedUpgradePolicy&) const = default;
};

// At most one problem with the declared upgrade policy.
Texts upgradeProblems(const Manifest& m);
// At most two problems with the declared unhealthy policy, the severity's
// first.
Texts unhealthyProblems(const Manifest& m);
// At most two problems with the declared zone, its name's first.
Texts zoneProblems(const Manifest& m);

// The bus's provider is replaced only as a planned step; otherwise a
// declared policy holds, then irreplaceable data asks for a person, and a
// module rolls by default.
DerivedUpgradePolicy DerivedUpgrade(const Manifest& m);
// Whether some offer of the module has the name "vorl-bus", whatever its
// scope.
bool ProvidesBus(const Manifest& m);
// What makes the module's data irreplaceable: the id of its first
// irreplaceable own item, else its consumers' or its providers' data of
// that class; empty when nothing does.
std::string irreplaceable(const Manifest& m);
// Whether some listen of the module has exactly that name; never for the
// empty name.
bool hasListen(const Manifest& m, std::string_view name);
// Whether an unhealthy policy is declared with the severity exactly
// "urgent".
bool UnhealthyIsUrgent(const Manifest& m);

}  // namespace vorl::sdk::catalogue
