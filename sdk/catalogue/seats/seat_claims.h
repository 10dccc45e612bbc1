// The checks of a manifest's seat vocabulary: its claims against the
// built-in, retired and declared seats, the seats it declares and uses, the
// account of its own that it runs as, and the holders of the node's reads
// and files: the families the strict reader runs, the per-seat checks and
// the helpers they share. Every sentence names the module first.
#pragma once

#include <string>
#include <string_view>

#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// Claims against the built-in and declared seats; run only when every claim
// has a usable name and a known scope.
Texts claimProblems(const Manifest& m);
// The seats the manifest declares and its uses.
Texts declaredSeatProblems(const Manifest& m);
// The account of its own the module runs as.
Texts RunsAsProblems(const Manifest& m);
// A holder of the node's reads: an account of its own, in no groups.
Texts ReadsHolderProblems(const Manifest& m);
// A holder of the node's files runs as no account of its own.
Texts FilesHolderProblems(const Manifest& m);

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
