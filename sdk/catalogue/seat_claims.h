// The checks of a manifest's seat vocabulary: its claims against the
// built-in, retired and declared seats, the seats it declares and uses, the
// account of its own that it runs as, and the holders of the node's reads
// and files. The families the strict reader runs are declared in
// families.h; this header adds the per-seat checks and the helpers they
// share. Every sentence names the module first.
#pragma once

#include <string>
#include <string_view>

#include "sdk/catalogue/manifest.h"

namespace vorl::sdk::catalogue {

// What a declared seat's holder accepts, emits and asks as proofs, its
// by-caller names and the records its users read.
Texts trafficProblems(const Manifest& m, const SeatDeclaration& s);
// A declared seat's needs: only a node seat has them, and none names the
// seat itself.
Texts declaredSeatNeedsProblems(const Manifest& m, const SeatDeclaration& s);

// The names of every built-in seat, sorted bytewise and joined with ", ".
const std::string& seatNames();
// Whether a name lies in the vorl's own namespace: "vorl-*" or "node-*".
bool isSystemSeatName(std::string_view name);

}  // namespace vorl::sdk::catalogue
