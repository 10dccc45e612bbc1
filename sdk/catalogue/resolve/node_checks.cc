/*
 * Judges the modules of one node as a group and gathers the problems as text. Capabilities are
 * compared with the node's table. Claims go through two passes: the first settles them against the
 * records and the other modules here, the second compares what was placed with claims elsewhere.
 * Resources fill owner maps first, and the package and access checks read those maps once they are
 * complete. Claims meet only if their keys are built alike, so the index and its lookups both rely
 * on canonical seat names.
 */
#include "sdk/catalogue/resolve/node_checks.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/document/resources.h"
#include "sdk/catalogue/machine/directories.h"
#include "sdk/catalogue/seats/seat_paths.h"
#include "sdk/catalogue/seats/seats.h"

namespace vorl::sdk::catalogue {
namespace {

using platform::fmt::Sprintf;

std::string joined(const Texts& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return out;
}

// Keeps the order of first appearance, so a module that declares a package several times is named
// once in the sentence.
void addOnce(Texts& to, const std::string& module) {
  if (std::find(to.begin(), to.end(), module) == to.end()) to.push_back(module);
}

// Whether a holding lies within the scope of a claim on this node: a node
// seat is held once per node, a site seat once per site (once per node
// without one), a vorl seat once in the whole vorl.
bool withinScope(const Held& h, std::string_view scope, const Node& node) {
  if (scope == "vorl") return true;
  if (scope == "site" && !node.Site.empty()) return h.Site == node.Site;
  return h.Node == node.Name;
}

}  // namespace

Texts impliedCapabilities(const Manifest& m) {
  for (const Values& r : m.Resources) {
    if (!isKind(r, "container")) continue;
    const json::Any* groups = memberOf(r, "groups");
    // The first container with a non-empty groups array settles the answer, so the capability is
    // listed at most once however many containers have groups.
    if (groups != nullptr && groups->IsArray() && !groups->Items().empty()) return {"container-groups"};
  }
  return {};
}

Texts missingCapabilities(const Manifest& m, const Node& node) {
  Texts missing;
  auto lacks = [&](const std::string& c) {
    auto found = node.Capabilities.find(c);
    // A capability the node maps to false is lacking just like one it does not mention.
    return found == node.Capabilities.end() || !found->second;
  };
  for (const std::string& c : m.Capabilities) {
    if (lacks(c)) missing.push_back(c);
  }
  for (std::string& c : impliedCapabilities(m)) {
    if (lacks(c)) missing.push_back(std::move(c));
  }
  return missing;
}

std::string WrongMachine(std::string_view module, std::string_view capability, std::string_view node) {
  return Sprintf("%s needs the capability %q and %s does not have it — this is the wrong machine, not a missing module",
                 module, capability, node);
}

Texts checkCapabilities(PlacedModules modules, const Node& node) {
  Texts problems;
  for (const auto& m : modules) {
    for (const std::string& c : missingCapabilities(*m, node))
      problems.push_back(WrongMachine(m->Module, c, node.Name));
  }
  return problems;
}

std::string heldKey(std::string_view claim, std::string_view kind) {
  // An alias and its seat share a key, while kinds keep claims apart: node-hostname with kind x
  // gives "node-hostname/x", which does not contend with "node-hostname/y".
  std::string key(canonicalSeat(claim));
  if (!kind.empty()) {
    key += '/';
    key += kind;
  }
  return key;
}

ClaimIndex::ClaimIndex(const std::vector<Held>& elsewhere, const std::vector<Held>& holdings) {
  // Claims elsewhere are keyed by seat and kind, holdings by the seat alone, so a lookup in
  // Holdings must pass no kind. Both maps store pointers into the caller's vectors, which must
  // outlive the index and not be resized or moved from while it is in use.
  for (const Held& h : elsewhere) elsewhere_[std::pair(heldKey(h.Claim, h.Kind), h.Scope)].push_back(&h);
  for (const Held& h : holdings) holdings_[std::pair(std::string(canonicalSeat(h.Claim)), h.Scope)].push_back(&h);
}

const std::vector<const Held*>& ClaimIndex::in(const Index& index, std::string_view key, std::string_view scope) {
  // A miss must still return a reference, so all misses share this one empty list instead of a
  // temporary that would dangle.
  static const std::vector<const Held*> none;
  auto found = index.find(std::pair<std::string, std::string>(key, scope));
  return found == index.end() ? none : found->second;
}

const std::vector<const Held*>& ClaimIndex::Elsewhere(std::string_view key, std::string_view scope) const {
  return in(elsewhere_, key, scope);
}

const std::vector<const Held*>& ClaimIndex::Holdings(std::string_view seat, std::string_view scope) const {
  return in(holdings_, seat, scope);
}

CheckedClaims checkClaims(PlacedModules modules, const Node& node, const std::vector<Held>& elsewhere,
                          const std::vector<Held>& holdings) {
  // The temporary index lives until the inner call returns, and the result keeps no pointer into
  // it.
  return checkClaims(modules, node, ClaimIndex(elsewhere, holdings));
}

CheckedClaims checkClaims(PlacedModules modules, const Node& node, const ClaimIndex& index) {
  CheckedClaims out;
  // (key, scope) to the module on this node that placed it first.
  std::map<std::pair<std::string, std::string>, std::string> placedBy;
  for (const auto& m : modules) {
    for (const Claim& c : m->Claims) {
      const std::string scope(c.At());
      const Seat* seat = SeatNamed(c.Name);
      // Records are weighed only for a built-in seat. A claim on any other name goes straight to
      // the contest between modules below.
      if (seat != nullptr) {
        size_t records = 0;
        bool ours = false;
        for (const Held* h : index.Holdings(seat->Name, scope)) {
          // The index narrows by scope name only, so records of other nodes or sites come back
          // too. For a node claim on n1 with records on n1, n2 and n3, this leaves one.
          if (SeatNamed(h->Claim) == nullptr || !withinScope(*h, scope, node)) continue;
          ++records;
          ours = ours || (h->Node == node.Name && h->Module == m->Module);
        }
        if (records > 0) {
          // With two or more records for a seat held once there is no single holder, so the claim
          // is reported and not placed, even if one record names this module.
          if (!seat->Replicated && records >= 2) {
            out.Problems.push_back(
                Sprintf("%q is on record as held by %d assignments, and it is held once per %s — `seat %s --to "
                        "<node>/<module>` records one",
                        c.Name, records, scope, c.Name));
            continue;
          }
          // The record belongs to another assignment, so this claim is dropped without a problem.
          // With no records at all, the claim goes on to contend.
          if (!ours) continue;
        }
      }
      std::string key = heldKey(c.Name, c.Kind);
      // The first claimant stays in the map, so if a, b and c claim one key, b and c are each
      // reported against a.
      auto [first, fresh] = placedBy.try_emplace({key, scope}, m->Module);
      // A module that claims the seat again (by an alias, say) places it
      // again; only another module's claim contends.
      if (!fresh && first->second != m->Module) {
        out.Problems.push_back(Sprintf("%s and %s both claim %q, and only one thing may hold it per %s", first->second,
                                       m->Module, key, scope));
        continue;
      }
      out.Placed.push_back(Held{
          .Claim = c.Name, .Scope = scope, .Node = node.Name, .Module = m->Module, .Site = node.Site, .Kind = c.Kind});
    }
  }
  // Runs once this node's own contests are settled, so claims dropped above cause no conflict with
  // other nodes. Node-scope claims cannot clash across nodes and are skipped.
  for (const Held& placed : out.Placed) {
    if (placed.Scope == "node") continue;
    const std::string key = heldKey(placed.Claim, placed.Kind);
    for (const Held* other : index.Elsewhere(key, placed.Scope)) {
      // The list of claims elsewhere may include this node's own, which must not count as rivals.
      if (other->Node == node.Name) continue;
      if (placed.Scope == "vorl") {
        bool recorded = false;
        // A record naming this very assignment settles the contest in its favour, so the rival is
        // not reported. The lookup uses the seat without its kind, as the holdings are keyed.
        for (const Held* h : index.Holdings(canonicalSeat(placed.Claim), "vorl")) {
          recorded = recorded || (h->Node == node.Name && h->Module == placed.Module);
        }
        if (recorded) continue;
        out.Problems.push_back(
            Sprintf("%s on %s claims %q, which %s on %s already holds — one per vorl. Nothing is on record for it; "
                    "`seat %s --to %s/%s` records the holder, and the other assignment then stands beside it, "
                    "eligible and silent",
                    placed.Module, node.Name, placed.Claim, other->Module, other->Node, placed.Claim, other->Node,
                    other->Module));
      } else if (placed.Scope == "site" && !node.Site.empty() && node.Site == other->Site) {
        // Reached only when this node names a site: two nodes without one have equal empty sites,
        // yet do not share a site.
        out.Problems.push_back(Sprintf("%s on %s claims %q, which %s on %s already holds at %s — one per site",
                                       placed.Module, node.Name, placed.Claim, other->Module, other->Node, node.Site));
      }
    }
  }
  return out;
}

Texts checkResources(PlacedModules given) {
  // All checks below work on the list steppedBack returns, not on the modules as given.
  const Placed modules = steppedBack(given);
  Texts problems = seatPathsOnMachine(modules);
  std::map<std::string, std::string, std::less<>> keyOwner;
  std::map<std::string, std::string, std::less<>> pathOwner;
  std::map<std::string, std::pair<Texts, Texts>, std::less<>> packages;  // absent, present
  // Gives the key to the module; the module it belonged to before, when
  // that was another.
  auto take = [&](std::string key, const std::string& module) -> std::optional<std::string> {
    auto [at, fresh] = keyOwner.try_emplace(std::move(key), module);
    if (fresh || at->second == module) return std::nullopt;
    // The key passes to the latest declarer, so problems form a chain: if a, b and c declare one
    // unit, the sentences name a and b, then b and c. A module repeating its own key is no clash.
    return std::exchange(at->second, module);
  };
  for (const auto& m : modules) {
    const DirMap dirs = dirsFor(*m, {});
    for (const Values& r : m->Resources) {
      // A resource without a type becomes "<nil>" and is handled by the general branch at the end.
      const std::string type = [&] {
        const json::Any* t = memberOf(r, "type");
        return t == nullptr ? std::string("<nil>") : Sprintf("%v", *t);
      }();
      if (type == "user") {
        const std::string_view name = textOf(r, "name");
        // Two modules may name the same user. They clash only when both set its shell or both set
        // its home, and each field has a key of its own, such as "user shell web".
        for (std::string_view field : {"shell", "home"}) {
          if (textOf(r, field).empty() || name.empty()) continue;
          if (const std::optional<std::string> other = take(Sprintf("user %s %s", field, name), m->Module)) {
            problems.push_back(Sprintf("%s and %s both set the %s of the user %q", *other, m->Module, field, name));
          }
        }
      } else if (type == "package") {
        const std::string_view package = textOf(r, "package");
        if (package.empty()) continue;
        const json::Any* absent = memberOf(r, "absent");
        auto& [absentBy, presentBy] = packages[std::string(package)];
        // Only a boolean true means absent. A missing member, false or a value of another kind
        // counts as present.
        addOnce(absent != nullptr && absent->Kind() == json::Kind::Bool && absent->AsBool() ? absentBy : presentBy,
                m->Module);
      } else {
        for (std::string_view field : {"path", "unit", "name"}) {
          std::string value(textOf(r, field));
          // A directory may leave its path out. The one dirsFor gives for its id then stands in,
          // so it can still clash with a path another module spells out.
          if (value.empty() && field == "path" && type == "directory") {
            if (auto at = dirs.find(resourceID(r)); at != dirs.end()) value = at->second;
          }
          if (value.empty()) continue;
          if (field == "path") {
            // Paths are compared after filling: with data at /var/lib/a/data, "${dir:data}/conf"
            // becomes /var/lib/a/data/conf. If filling fails, the text as written is the key.
            Filled filled = dirFill(value, dirs, m->Module);
            if (!filled.Err) value = std::move(filled.Text);
          }
          if (const std::optional<std::string> other = take(Sprintf("%s %s", field, value), m->Module)) {
            problems.push_back(Sprintf("%s and %s both declare the %s %q", *other, m->Module, field, value));
          }
          // Kept apart from keyOwner because accesses look up a bare path. The last declarer
          // counts as the owner.
          if (field == "path") pathOwner[value] = m->Module;
        }
      }
    }
    for (const auto& [name, file] : m->Facts) {
      // Facts placed in a home, or whose path is not absolute, take no part in the path checks.
      if (file.Home || !file.Path.starts_with('/')) continue;
      // The prefix must match the key the resource branch builds, so that a fact and a file
      // resource at one path clash.
      if (const std::optional<std::string> other = take("path " + file.Path, m->Module)) {
        problems.push_back(Sprintf("%s and %s both declare the path %q", *other, m->Module, file.Path));
      }
      pathOwner[file.Path] = m->Module;
    }
  }
  // Waits for all modules, since the opposing declaration may come from the last one. Modules that
  // agree on a package do not clash.
  for (const auto& [package, declarers] : packages) {
    const auto& [absentBy, presentBy] = declarers;
    if (absentBy.empty() || presentBy.empty()) continue;
    problems.push_back(Sprintf("%s declares the package %q absent and %s declare it present (dalme/hq ADR 0303)",
                               joined(absentBy), package, joined(presentBy)));
  }
  // Comes last so that an access finds its owner even when the owning module is placed later. Only
  // an exact path match counts.
  for (const auto& m : modules) {
    for (const Access& a : m->Accesses) {
      if (a.Path.empty()) continue;
      auto owner = pathOwner.find(a.Path);
      if (owner == pathOwner.end()) continue;
      if (owner->second == m->Module) {
        problems.push_back(Sprintf("%s both owns and accesses %q — it is one or the other", m->Module, a.Path));
      } else {
        problems.push_back(Sprintf(
            "%s accesses %q, which %s declares it owns — shared data is the operator's, owned by no module (dalme/hq "
            "ADR 0051)",
            m->Module, a.Path, owner->second));
      }
    }
  }
  return problems;
}

}  // namespace vorl::sdk::catalogue
