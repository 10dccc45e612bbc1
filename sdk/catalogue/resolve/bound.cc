/*
 * Keeps a consumer with the provider that already holds its data when resolution has chosen
 * another one. keepBound walks the needs and compares each data-keeping one with the binding on
 * record and with the pins; where the choice would move the data unasked, it calls boundNeed to
 * rebuild the need around the bound provider. That succeeds from the catalogue for this node or
 * from the offers for another, and otherwise the need is dropped and reported as a problem.
 */
#include "sdk/catalogue/resolve/bound.h"

#include <set>
#include <utility>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/document/offers.h"
#include "sdk/catalogue/machine/provides.h"
#include "sdk/catalogue/machine/served_own_names.h"

namespace vorl::sdk::catalogue {

namespace {

using platform::fmt::Sprintf;

// The credential and identity facts of the provider's manifest.
void takeCredential(Needed& need, const Manifest& m, std::string_view provision) {
  need.SharedOwn = SharedCredentialOf(m, provision).value_or("");
  need.CredentialForm = CredentialFormOf(m, provision);
  need.CredentialTool = CredentialToolOf(m, provision);
  need.Identity = IdentityBoundOf(m, provision);
}

}  // namespace

// Starts from a fresh Needed with the name, consumer and local name alone, so that nothing of the
// newly chosen provider, such as its sealed value, leaks into the rebuilt need.
std::expected<Needed, std::string> boundNeed(const Needed& need, const Chosen& bound, const Shelf& catalogue,
                                             const Node& node, const World& world, const ModuleTest& here) {
  Needed out{.Name = need.Name, .For = need.For, .Local = need.Local, .KeepsData = true};
  if (bound.Node == node.Name) {
    auto found = catalogue.find(bound.Module);
    // The module must be in the catalogue, placed here and provide the name at vorl scope; one
    // that offers it to its node alone does not count. The lookup is tested first because the last
    // check dereferences it.
    if (found == catalogue.end() || !here(bound.Module) || !providesAt(*found->second, need.Name, "vorl")) {
      return std::unexpected(Sprintf("%s no longer runs on %s", bound.Module, node.Name));
    }
    const Manifest& m = *found->second;
    out.From = node.Name;
    out.At = node.At.empty() ? "127.0.0.1" : node.At;
    out.Module = m.Module;
    if (m.Serves.contains(need.Name)) out.Serves = ServedOn(m, need.Name, {});
    takeCredential(out, m, need.Name);
    return out;
  }
  std::vector<Provider> matched;
  if (auto offered = world.Offered.find(need.Name); offered != world.Offered.end())
    matched = among(bound, offered->second);
  // A binding that names a node and no module can match several providers there. Two are refused
  // just like none, as nothing tells which of them holds the data.
  if (matched.size() != 1) return std::unexpected(Sprintf("%s no longer provides it", bound));
  Provider& p = matched.front();
  if (p.At.empty() || node.At.empty()) {
    return std::unexpected(Sprintf("%s and %s are not both on the private network", node.Name, p.Node));
  }
  out.Identity = DefaultIdentityBound();
  // Has to come before the moves below, which empty p.Module. Without a manifest the default
  // identity bound set above stands and the credential fields stay empty.
  if (auto found = catalogue.find(p.Module); found != catalogue.end()) takeCredential(out, *found->second, need.Name);
  out.From = std::move(p.Node);
  out.At = std::move(p.At);
  out.Module = std::move(p.Module);
  out.Serves = std::move(p.Serves);
  out.LeftOut = std::move(p.LeftOut);
  return out;
}

KeptNeeds keepBound(const std::vector<Needed>& needs, const Shelf& catalogue, const Node& node, const World& world,
                    const WordSet& keeps, const ModuleTest& here) {
  KeptNeeds out;
  std::set<std::pair<std::string, std::string>> reported;
  for (const Needed& given : needs) {
    if (given.ByRecord || !keeps.contains(given.Name)) {
      out.Needs.push_back(given);
      continue;
    }
    Needed need = given;
    need.KeepsData = true;
    const Chosen would{need.From, need.Module};
    const Chosen* bound = nullptr;
    if (auto consumer = world.Bound.find(need.For); consumer != world.Bound.end()) {
      if (auto provision = consumer->second.find(need.Name); provision != consumer->second.end()) {
        bound = &provision->second;
      }
    }
    // An empty module on record matches on the node alone: bound to n5 agrees with a choice of
    // n5/db, while n5/db2 does not.
    if (bound == nullptr || (bound->Node == would.Node && (bound->Module.empty() || bound->Module == would.Module))) {
      out.Needs.push_back(std::move(need));
      continue;
    }
    // The pin must match the new choice, not merely exist. A pin to n5/db2 does not let the data
    // move to n5/db.
    if (auto pin = world.Pinned.find(need.Name);
        pin != world.Pinned.end() && matches(pin->second, Provider{.Node = would.Node, .Module = would.Module})) {
      out.Needs.push_back(std::move(need));
      continue;
    }
    std::expected<Needed, std::string> kept = boundNeed(need, *bound, catalogue, node, world, here);
    if (kept) {
      out.Needs.push_back(std::move(*kept));
      out.Kept.push_back({node.Name, need.For, need.Name, *bound, would});
      continue;
    }
    // A consumer may need the same provision more than once. The need is dropped each time, but
    // its sentence is given once.
    if (!reported.emplace(need.For, need.Name).second) continue;
    out.Problems.push_back(Sprintf(
        "%s on %s is bound to %s for %q, which keeps its data, and %s — it would move to %s, which holds none of it. "
        "Move its data and say so with `pin %s %s %s %s`, or give %s back what it provided",
        need.For, node.Name, *bound, need.Name, kept.error(), would, node.Name, need.Name, would.Node, would.Module,
        bound->Node));
  }
  return out;
}

}  // namespace vorl::sdk::catalogue
