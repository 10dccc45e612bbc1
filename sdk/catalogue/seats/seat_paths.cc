/*
 * Checks the paths that seats name and compares them with the paths manifests declare. Declared
 * paths are read in one place, eachDeclaredPath, so the set, the membership test and the machine
 * checks agree on cleaning and on leaving home files out. For one machine, a map from path to
 * seats is built first, and then each manifest is judged against it. Stepping back is a separate
 * pass: it gathers the paths to drop from the seats a module claims and copies the manifest
 * without those roster files. Seat paths are compared as exact text, so a seat path that is not in
 * clean form matches nothing.
 */
#include "sdk/catalogue/seats/seat_paths.h"

#include <algorithm>

#include "platform/fmt/fmt.h"
#include "platform/text/text.h"
#include "sdk/catalogue/document/internal.h"
#include "sdk/catalogue/seats/seats.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

namespace {

using platform::fmt::Sprintf;
using platform::text::CleanPath;

// Calls f with each path the manifest declares, cleaned; f returns true to
// stop. Whether f stopped.
template <class F>
bool eachDeclaredPath(const Manifest& m, F&& f) {
  for (const Values& r : m.Resources) {
    auto path = r.find("path");
    // The kind is tested before AsString is called; a path that is a number, such as 7, is passed
    // over and not reported.
    if (path == r.end() || path->second.Kind() != json::Kind::String) continue;
    const std::string& p = path->second.AsString();
    // The raw text is tested before cleaning, so f gets absolute paths only: "/etc//hosts" arrives
    // as "/etc/hosts", while "srv/rel" does not arrive.
    if (p.starts_with('/') && f(CleanPath(p))) return true;
  }
  // A path that both a resource and a roster file declare reaches f twice; a caller that needs it
  // once must fold the two.
  for (const auto& [name, file] : m.Facts) {
    if (!file.Home && file.Path.starts_with('/') && f(CleanPath(file.Path))) return true;
  }
  return false;
}

}  // namespace

// ---- the declaration side --------------------------------------------------------

std::string seatPathProblem(std::string_view seat, std::string_view scope, std::string_view p) {
  // The checks run in a fixed order and the first that fails gives the one sentence: "${x}" at
  // scope "vorl" is reported for its scope, not for its placeholder.
  if (scope != "node") {
    return Sprintf(
        "the seat %s names the path %q and is a %s seat; only a node seat names paths, because a path is a machine's "
        "(dalme/hq ADR 0287)",
        seat, p, scope);
  }
  if (p.find("${") != std::string_view::npos) {
    return Sprintf(
        "the seat %s names the path %q, which has a placeholder; a seat's path is written literally (dalme/hq ADR "
        "0287)",
        seat, p);
  }
  // Comparing the path with its own cleaned form refuses a trailing slash, a doubled slash and "."
  // or ".." parts in one test: "/etc/" cleans to "/etc" and so differs. A relative or empty path
  // already fails the first half.
  if (!p.starts_with('/') || CleanPath(p) != p) {
    return Sprintf("the seat %s names the path %q, which is not a clean absolute path (dalme/hq ADR 0287)", seat, p);
  }
  // A clean absolute path's directory is the root when its last "/" is its
  // first (the root itself included).
  if (p.rfind('/') == 0) {
    // For "/etc" the last slash is at 0, which lands here; for "/etc/hosts" it is at 4, which
    // passes.
    return Sprintf(
        "the seat %s names the path %q, the root or a top-level directory, which no one role owns (dalme/hq ADR 0287)",
        seat, p);
  }
  return {};
}

// Every path is judged, so one seat can give several sentences, in the order its paths are
// written.
Texts declaredSeatPathProblems(const Manifest& m, const SeatDeclaration& s) {
  Texts problems;
  for (const std::string& p : s.Paths) {
    std::string problem = seatPathProblem(s.Name, s.At(), p);
    if (!problem.empty()) problems.push_back(m.Module + ": " + problem);
  }
  return problems;
}

// ---- what a manifest declares and holds ------------------------------------------

std::set<std::string, std::less<>> declaredPaths(const Manifest& m) {
  std::set<std::string, std::less<>> paths;
  // Returning false keeps the walk going to the end; the set sorts the paths and folds repeats.
  eachDeclaredPath(m, [&](std::string p) {
    paths.insert(std::move(p));
    return false;
  });
  return paths;
}

// Stops at the first match. The argument is not cleaned, so it must be clean already:
// "/etc//hosts" is never found, even in a manifest that writes it so.
bool declaresPath(const Manifest& m, std::string_view path) {
  return eachDeclaredPath(m, [&](const std::string& p) { return p == path; });
}

Texts missingPaths(const std::vector<SeatPath>& paths, const Manifest& m) {
  Texts missing;
  // A seat of no paths is answered before the declared set is built.
  if (paths.empty()) return missing;
  const auto declared = declaredPaths(m);
  for (const SeatPath& p : paths) {
    if (!declared.contains(p.Path)) missing.push_back(p.Path);
  }
  return missing;
}

// The claim's name goes through canonicalSeat but the argument does not, so seat must already be
// in the form canonicalSeat gives.
bool holdsSeat(const Manifest& m, std::string_view seat) {
  return std::ranges::any_of(m.Claims, [&](const Claim& c) { return canonicalSeat(c.Name) == seat; });
}

// ---- the machine side ------------------------------------------------------------

PathSeats pathSeats(const Texts& order, const Shelf& shelf) {
  PathSeats named;
  for (const Seat& s : seatTable().seats) {
    // Built-in seats are appended, so a path can have several: "/etc/resolv.conf" is listed under
    // node-uplink and node-resolver.
    for (const SeatPath& p : s.Paths) named[p.Path].push_back(s.Name);
  }
  // This loop must follow the built-in one: a module's seat that names "/etc/hosts" then finds the
  // path taken and adds nothing.
  for (const std::string& module : order) {
    auto found = shelf.find(module);
    // A module the shelf lacks, or holds as null, adds no seats.
    if (found == shelf.end() || found->second == nullptr) continue;
    for (const SeatDeclaration& d : found->second->DefinesSeats) {
      for (const std::string& p : d.Paths) {
        // The first seat to name a path keeps it; a collision is not this
        // map's to report.
        named.try_emplace(p, Texts{d.Name});
      }
    }
  }
  return named;
}

Texts unclaimedSeatPaths(const Manifest& m, const PathSeats& named) {
  Texts problems;
  // The set holds views, so the text behind each canonical name must last until the loop below is
  // done.
  std::set<std::string_view> claimed;
  for (const Claim& c : m.Claims) claimed.insert(canonicalSeat(c.Name));
  for (const std::string& path : declaredPaths(m)) {
    auto seats = named.find(path);
    if (seats == named.end() || seats->second.empty()) continue;
    // One claimed seat is enough: a holder of node-resolver may declare "/etc/resolv.conf"
    // although node-uplink names it too.
    if (std::ranges::any_of(seats->second, [&](const std::string& s) { return claimed.contains(s); })) continue;
    problems.push_back(
        Sprintf("%s declares the path %q, which the seat %s names, and claims none of them; only a holder of a seat "
                "naming a path declares it (dalme/hq ADR 0287)",
                m.Module, path, joinTexts(seats->second, " and ")));
  }
  return problems;
}

namespace {

const Manifest& manifestIn(const Manifest& m) { return m; }
// The pointer is followed without a check, so a list held by pointer must have no null entry.
const Manifest& manifestIn(const std::shared_ptr<const Manifest>& m) { return *m; }

template <class Range>
Texts seatPathsAmong(const Range& modules) {
  // The shelf borrows the modules: each entry aliases an element without
  // owning it, which is safe while this call runs.
  Shelf shelf;
  Texts order;
  order.reserve(modules.size());
  for (const auto& each : modules) {
    const Manifest& m = manifestIn(each);
    // If two modules share a name, the later one stands in the shelf while order holds the name
    // twice; the second visit adds nothing to the path map.
    shelf.insert_or_assign(m.Module, std::shared_ptr<const Manifest>(std::shared_ptr<const Manifest>(), &m));
    order.push_back(m.Module);
  }
  // The map is complete before any manifest is judged, because a later module's seat may name a
  // path an earlier module declares.
  const PathSeats named = pathSeats(order, shelf);
  Texts problems;
  for (const auto& each : modules) {
    std::ranges::move(unclaimedSeatPaths(manifestIn(each), named), std::back_inserter(problems));
  }
  return problems;
}

// The paths of m's roster files that step back for another module on the
// machine.
template <class Range>
std::set<std::string, std::less<>> stepBackPaths(const Manifest& m, const Range& modules) {
  std::set<std::string, std::less<>> drop;
  // A seat claimed many times, or by its own name and an alias, is weighed
  // against the machine once.
  std::set<const Seat*> weighed;
  for (const Claim& c : m.Claims) {
    const Seat* seat = SeatNamed(c.Name);
    // A claim with no seat behind it cannot make the module step back.
    if (seat == nullptr || !weighed.insert(seat).second) continue;
    for (const SeatPath& p : seat->Paths) {
      if (p.StepsBackFor.empty()) continue;
      for (const auto& each : modules) {
        const Manifest& o = manifestIn(each);
        // The other module must both hold the seat and declare the path. With the claim alone, the
        // file would be dropped while the other module puts nothing in its place.
        if (o.Module != m.Module && holdsSeat(o, p.StepsBackFor) && declaresPath(o, p.Path)) drop.insert(p.Path);
      }
    }
  }
  return drop;
}

// Only roster files are dropped; a resource with the same path stays. Paths are cleaned before the
// lookup, so "/etc//resolv.conf" goes when "/etc/resolv.conf" is in drop.
Manifest without(const Manifest& m, const std::set<std::string, std::less<>>& drop) {
  Manifest kept = m;
  std::erase_if(kept.Facts, [&](const auto& entry) {
    const RosterFile& file = entry.second;
    return !file.Home && drop.contains(CleanPath(file.Path));
  });
  return kept;
}

}  // namespace

Texts seatPathsOnMachine(std::span<const Manifest> modules) { return seatPathsAmong(modules); }
Texts seatPathsOnMachine(std::span<const std::shared_ptr<const Manifest>> modules) { return seatPathsAmong(modules); }

Manifest stepsBack(const Manifest& m, std::span<const Manifest> modules) {
  const auto drop = stepBackPaths(m, modules);
  if (drop.empty()) return m;
  return without(m, drop);
}

std::vector<Manifest> steppedBack(std::span<const Manifest> modules) {
  std::vector<Manifest> out;
  out.reserve(modules.size());
  // Judging against modules and not against out keeps the result free of list order: two modules
  // that yield to each other both step back.
  for (const Manifest& m : modules) out.push_back(stepsBack(m, modules));
  return out;
}

Placed steppedBack(std::span<const std::shared_ptr<const Manifest>> modules) {
  Placed out;
  out.reserve(modules.size());
  for (const auto& m : modules) {
    const auto drop = stepBackPaths(*m, modules);
    out.push_back(drop.empty() ? m : std::make_shared<const Manifest>(without(*m, drop)));
  }
  return out;
}

}  // namespace vorl::sdk::catalogue
