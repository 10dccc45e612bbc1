/*
 * Decides whether one node may take a module's version and puts each refusal into words. A Reading
 * works out the module's canary when it is built and fills its other caches as questions arrive.
 * Its holds runs the tests in a fixed order and returns the first failure, while mustAsk and
 * userListRevision judge a move by comparing the current want, the node's report and a
 * composition. The free functions at the end build a Reading for a single question, so a walk over
 * many nodes should keep one Reading instead.
 */
#include "internal/assign/rules.h"

#include <algorithm>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/document/policies.h"
#include "sdk/delivery/keys.h"

namespace vorl::assign {

using delivery::ComposedDigest;
using delivery::Have;
using delivery::Want;
using platform::fmt::Sprintf;

// Without a manifest the caller gets a reference to one shared empty manifest, so a reference
// taken from the result stays valid either way.
const catalogue::Manifest& Module::manifest() const {
  static const catalogue::Manifest empty;
  return Manifest ? *Manifest : empty;
}

std::string_view shortFP(std::string_view fingerprint) {
  constexpr size_t prefix = delivery::FingerprintPrefix.size();
  // Both the prefix and 64 lower-case hexadecimal digits are needed. The result is a view into the
  // argument, so the caller's string must outlive it, as m.FP must for fp_.
  if (fingerprint.starts_with(delivery::FingerprintPrefix) && delivery::lowerHex(fingerprint.substr(prefix), 64)) {
    return fingerprint.substr(prefix, 12);
  }
  return fingerprint;
}

bool healthy(const Have& h, std::string_view fp) { return h.FP == fp && h.Phase == "running" && h.Health == "ok"; }
bool runs(const Have& h) { return h.Phase == "running"; }
// A report with health "failed" in another phase, such as "applying", does not count.
bool failed(const Have& h) { return h.Health == "failed" && (h.Phase == "running" || h.Phase == "failed"); }

const Have* haveOf(const Nodes& n, std::string_view node, std::string_view module) {
  auto on = n.Haves.find(node);
  if (on == n.Haves.end()) return nullptr;
  auto it = on->second.find(module);
  return it == on->second.end() ? nullptr : &it->second;
}

namespace {

RuleAnswer passed() { return RuleAnswer{true, 0, ""}; }
RuleAnswer failing(int64_t rule, std::string words) { return RuleAnswer{false, rule, std::move(words)}; }

// A node missing from the map counts as offline.
bool online(const ByName<bool>& online, std::string_view node) {
  auto it = online.find(node);
  return it != online.end() && it->second;
}

// The canary is the bytewise least online node; one scan finds it without
// sorting a copy of the list.
const std::string* canaryOf(const std::vector<std::string>& nodes, const ByName<bool>& on) {
  const std::string* best = nullptr;
  for (const std::string& node : nodes) {
    // The name is compared first, so the map is searched only for a node that could win. For c, b,
    // a with a offline, c is taken, b replaces it, and a is smaller but refused.
    if ((best == nullptr || node < *best) && online(on, node)) best = &node;
  }
  return best;
}

// Unlike healthy, this compares no fingerprint: a provider may run whichever version it has.
bool runsOK(const Have* h) { return h != nullptr && h->Phase == "running" && h->Health == "ok"; }

}  // namespace

std::string Canary(const std::vector<std::string>& nodes, const ByName<bool>& online) {
  const std::string* c = canaryOf(nodes, online);
  return c == nullptr ? std::string() : *c;
}

std::string HeldWords(const Have& h, const platform::clock::Time& at) {
  std::string words = Sprintf("health %s, phase %s", h.Health, h.Phase);
  // Converting to UTC gives one instant the same text whatever zone it carries.
  if (!at.IsZero()) words += ", seen at " + at.UTC().FormatRFC3339();
  std::string_view detail = platform::fmt::TrimSpace(h.Detail);
  if (detail.empty()) {
    words += ": the node gave no words";
  } else {
    words += ": ";
    words += detail;
  }
  return words;
}

std::string LiftedWords(std::string_view module, std::string_view fingerprint) {
  return Sprintf("every node that runs %s runs %s healthy, so the assigner lifted its hold by itself", module,
                 shortFP(fingerprint));
}

// ---- the reading of one module ---------------------------------------------------

Reading::Reading(const Module& m, const Nodes& n) : m_(m), n_(n), fp_(shortFP(m.FP)), reports_(n.Haves) {
  // With no node online canary_ stays empty, and with no report from the canary canaryHealthy_
  // stays false; holds tells the two apart.
  if (const std::string* c = canaryOf(m.Nodes, n.Online)) {
    canary_ = *c;
    const Have* h = haveOf(n, canary_, m.Name);
    canaryHealthy_ = h != nullptr && healthy(*h, m.FP);
  }
  bus_ = catalogue::ProvidesBus(m.manifest());
}

// The place moves on by one step at most before a binary search takes over. For n1, n3, n5 with
// the place at n1, asking n3 steps once and matches; asking n1 next searches back to the start.
bool Reading::Place::has(std::string_view node) {
  if (!sorted) return set.contains(node);
  const std::vector<std::string>& nodes = *list;
  if (at < nodes.size() && nodes[at] < node) ++at;
  if (at >= nodes.size() || nodes[at] != node) {
    at = static_cast<size_t>(std::lower_bound(nodes.begin(), nodes.end(), node) - nodes.begin());
  }
  return at < nodes.size() && nodes[at] == node;
}

Reading::Place& Reading::placeOf(std::string_view provider, const std::vector<std::string>& nodes) {
  // The key is the list's address, so the provider lists must not move or change while the Reading
  // lives. The map's elements stay put when it grows, which keeps the returned reference valid.
  auto [it, made] = places_.try_emplace(&nodes);
  Place& place = it->second;
  if (made) {
    place.list = &nodes;
    place.sorted = std::is_sorted(nodes.begin(), nodes.end());
    // The set holds views into the list's own strings.
    if (!place.sorted) place.set.insert(nodes.begin(), nodes.end());
    const std::string* c = canaryOf(nodes, n_.Online);
    place.canaryRuns = c != nullptr && runsOK(haveOf(n_, *c, provider));
  }
  return place;
}

// Gives the same answer as haveOf but moves the kept place in reports_, so it is not const.
const Have* Reading::haveOn(std::string_view node, std::string_view module) {
  const ByName<Have>* on = reports_.find(node);
  if (on == nullptr) return nullptr;
  auto it = on->find(module);
  return it == on->end() ? nullptr : &it->second;
}

RuleAnswer Reading::providedHealthy(std::string_view provision, std::string_view node) {
  auto offered = n_.Providers.find(provision);
  return providedHealthy(provision, offered == n_.Providers.end() ? nullptr : &offered->second, node);
}

RuleAnswer Reading::providedHealthy(std::string_view provision, const ByName<std::vector<std::string>>* offered,
                                    std::string_view node) {
  // A provision that nobody offers holds nothing back.
  if (offered == nullptr || offered->empty()) return passed();
  // The providers' map is ordered bytewise already.
  for (const auto& [provider, nodes] : *offered) {
    Place& place = placeOf(provider, nodes);
    // On a node that the provider lists, only that node's own report counts, and a healthy canary
    // elsewhere does not make up for it. The next provider may still answer.
    if (place.has(node) ? runsOK(haveOn(node, provider)) : place.canaryRuns) return passed();
  }
  return failing(delivery::RuleProviders,
                 Sprintf("no provider of %s runs healthy on %s or at its canary", provision, node));
}

RuleAnswer Reading::holds(std::string_view node, bool ordering, bool held) {
  if (!m_.Built) {
    return failing(delivery::RuleBuildDone, Sprintf("the build of %s at %s is not done", m_.Name, fp_));
  }
  if (held) return failing(delivery::RuleNotHeld, Sprintf("%s is held at %s", m_.Name, fp_));
  if (ordering) {
    if (canary_.empty()) {
      return failing(delivery::RuleCanary, Sprintf("none of the nodes of %s is online, so it has no canary", m_.Name));
    }
    // The canary itself is exempt; otherwise no node could be the first to run a new version.
    if (node != canary_ && !canaryHealthy_) {
      return failing(delivery::RuleCanary, Sprintf("the canary %s does not run %s healthy yet", canary_, fp_));
    }
    // Optional requirements are tested like any other, and a repeated one again.
    const std::vector<std::string>& needs = m_.manifest().Requires;
    // The entries match needs by index, so a requirement without providers keeps its slot as null.
    if (!offered_) {
      offered_.emplace();
      offered_->reserve(needs.size());
      for (const std::string& provision : needs) {
        auto offered = n_.Providers.find(provision);
        offered_->push_back(offered == n_.Providers.end() ? nullptr : &offered->second);
      }
    }
    for (size_t i = 0; i < needs.size(); ++i) {
      RuleAnswer a = providedHealthy(needs[i], (*offered_)[i], node);
      if (!a.OK) return a;
    }
  }
  if (!m_.Granted) {
    return failing(delivery::RuleGrant,
                   Sprintf("the controller has not issued the credential of %s for %s", m_.Name, fp_));
  }
  // Granted covers the module as a whole; GrantedOn, when set, can still refuse a single node.
  if (m_.GrantedOn && !m_.GrantedOn(node)) {
    return failing(delivery::RuleGrant,
                   Sprintf("the controller has not issued the credential of %s on %s for %s", m_.Name, node, fp_));
  }
  // Being last, this asks for a composition only when no earlier rule has failed.
  if (!composition(node, m_.FP)) {
    return failing(delivery::RuleComposed,
                   Sprintf("the controller has not composed %s for %s at %s", m_.Name, node, fp_));
  }
  return passed();
}

const std::optional<ComposedDigest>& Reading::composition(std::string_view node, std::string_view fp) {
  if (!m_.Composed) {
    other_.reset();
    return other_;
  }
  // Another fingerprint's answer goes to other_, so it does not push out the one kept for FP.
  if (fp != m_.FP) {
    other_ = m_.Composed(node, fp);
    return other_;
  }
  // The outer optional says whether the question was asked and the inner one holds the answer, so
  // "not composed" is remembered too. One node is kept: n1, n2, n1 asks three times.
  if (!atFP_ || atFPNode_ != node) {
    atFP_ = m_.Composed(node, fp);
    atFPNode_.assign(node);
  }
  return *atFP_;
}

bool Reading::recorded(const ComposedDigest& d) {
  // A policy named by the composition wins, so "roll" gives false even where the manifest derives
  // "record".
  if (!d.Policy.empty()) return d.Policy == "record";
  if (!derivedRecord_) derivedRecord_ = catalogue::DerivedUpgrade(m_.manifest()).Policy == "record";
  return *derivedRecord_;
}

MoveCheck Reading::mustAsk(std::string_view fp, std::string_view node, const Want& before, bool had, bool ran,
                           std::string_view running, bool noComposition, const ComposedDigest& d) {
  // Nothing to move from, a removed want, or a want already at this fingerprint and digest: none
  // of these waits. The same fingerprint with another digest goes on.
  if ((!had && !ran) || before.Removed || (before.FP == fp && before.Composed == d.Digest)) return {};
  if (!had && ran && running == fp && noComposition && d.Judgement == delivery::JudgedUnchanged) return {};
  // The bus moves to another fingerprint only by an operator's put.
  std::string_view prev = had ? std::string_view(before.FP) : running;
  if (bus_ && prev != fp) return MoveCheck{std::nullopt, true};
  // This follows the bus test, so a harmless judgement does not let the bus change its
  // fingerprint.
  if (!recorded(d) || d.Judgement == delivery::JudgedNeither || d.Judgement == delivery::JudgedUnchanged) return {};
  // The permission is for one node and one digest, so a new composition needs a new answer.
  if (m_.Allowed && m_.Allowed(node, d.Digest)) return {};
  return MoveCheck{RecordNeed{std::string(node), d.Digest, d.Judgement, d.Words}, true};
}

std::optional<Want> Reading::userListRevision(std::string_view node, const Want& before, bool had) {
  if (!bus_) return std::nullopt;
  const Have* running = haveOn(node, m_.Name);
  if (running == nullptr || running->FP.empty()) return std::nullopt;
  // A want that is removed or aims at another fingerprint is left alone, as a revision would
  // overwrite it.
  if (had && (before.Removed || before.FP != running->FP)) return std::nullopt;
  const std::optional<ComposedDigest>& d = composition(node, running->FP);
  if (!d || !d->UserListOnly) return std::nullopt;
  Want w;
  w.FP = running->FP;
  w.Composed = d->Digest;
  // The backup answer and words belong to one composition, so a new digest starts without them.
  if (had && before.Composed == d->Digest) {
    w.Backup = before.Backup;
    w.Words = before.Words;
  }
  return w;
}

// ---- the rules one node at a time -------------------------------------------------

RuleAnswer holds(const Module& m, std::string_view node, const Nodes& n, bool ordering) {
  return Reading(m, n).holds(node, ordering);
}

RuleAnswer Holds(const Module& m, std::string_view node, const Nodes& n) { return holds(m, node, n, true); }

RuleAnswer providedHealthy(std::string_view provision, std::string_view node, const Nodes& n) {
  // The provider test reads nothing of the module, so an empty one serves; it is static because
  // Reading keeps a reference.
  static const Module none;
  return Reading(none, n).providedHealthy(provision, node);
}

}  // namespace vorl::assign
