// The machine paths that seats own. A node seat may name paths its holder
// owns: the built-in seats in their table, a module's own seats in their
// "paths". Two sides read them: the declaration side, when a manifest is
// read strictly, and the machine side, when one node's modules are
// resolved (which paths a would-be holder lacks, who declares a path
// without holding a seat that names it, and whose roster files step back
// for another module's seat).
//
// Every function here is pure: it reads its arguments and the built-in
// seat table only.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// A path, as a seat writes it, to the seats that name it, in the order
// they were entered.
using PathSeats = std::map<std::string, Texts, std::less<>>;

// The sentence on one path p that a seat at a scope names, or the empty text
// when the path is fine.
std::string seatPathProblem(std::string_view seat, std::string_view scope, std::string_view p);
// The sentences on the paths of one of the manifest's declared seats, each
// beginning with the module's name.
Texts declaredSeatPathProblems(const Manifest& m, const SeatDeclaration& s);

// The cleaned absolute paths a manifest declares: each resource's text
// "path" that begins with "/", and each roster file's path that begins with
// "/" and is not in the home.
std::set<std::string, std::less<>> declaredPaths(const Manifest& m);
// Whether the manifest declares exactly that path.
bool declaresPath(const Manifest& m, std::string_view path);
// The paths, as the seat writes them, that the manifest does not declare;
// empty for a seat of no paths.
Texts missingPaths(const std::vector<SeatPath>& paths, const Manifest& m);
// Whether one of the manifest's claims stands for that seat.
bool holdsSeat(const Manifest& m, std::string_view seat);

// The path map of one machine: the built-in seats' paths first, then the
// declared seats' paths of the modules in order; a path already named
// keeps the seats that named it first.
PathSeats pathSeats(const Texts& order, const Shelf& shelf);
// The sentences on the paths a manifest declares that a seat names, none of
// whose seats it claims, in path order.
Texts unclaimedSeatPaths(const Manifest& m, const PathSeats& named);
// The sentences of every module on one machine, in module order.
Texts seatPathsOnMachine(std::span<const Manifest> modules);

// The manifest with the roster files dropped whose paths another module on
// the machine takes, holding the seat the manifest's seat steps back for.
Manifest stepsBack(const Manifest& m, std::span<const Manifest> modules);
// stepsBack of each module, each judged against the list as given.
std::vector<Manifest> steppedBack(std::span<const Manifest> modules);

// The same over the modules a resolution places, held by pointer: only a
// module that steps back is copied, the others are shared.
using Placed = std::vector<std::shared_ptr<const Manifest>>;
Texts seatPathsOnMachine(std::span<const std::shared_ptr<const Manifest>> modules);
Placed steppedBack(std::span<const std::shared_ptr<const Manifest>> modules);

}  // namespace vorl::sdk::catalogue
