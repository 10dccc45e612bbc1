// The seven numbered rules that hold a node's want back, the canary of a
// module, the provider test, and the words of a held version, a lifted
// hold, the bus's user-list revision and the need to ask a person.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/assign/module.h"

namespace vorl::assign {

// The answer of the rule table for one node: ok, or the first rule that
// fails with its words.
struct RuleAnswer {
  bool OK = false;
  int64_t Rule = 0;
  std::string Words;
  bool operator==(const RuleAnswer&) const = default;
};

// The rule table with the order tests (canary and providers) included.
RuleAnswer Holds(const Module& m, std::string_view node, const Nodes& n);
// The rule table; without ordering the canary and provider tests are skipped.
RuleAnswer holds(const Module& m, std::string_view node, const Nodes& n, bool ordering);

// The bytewise first of the nodes that is online, or "" when none is.
std::string Canary(const std::vector<std::string>& nodes, const ByName<bool>& online);

// Whether some provider of the provision runs healthy on the node, or at
// its canary when the node does not run that provider itself.
RuleAnswer providedHealthy(std::string_view provision, std::string_view node, const Nodes& n);

// A fingerprint as texts show it: the first 12 hexadecimal digits of a
// new-form fingerprint, any other value whole.
std::string_view shortFP(std::string_view fingerprint);

// The words of a held version: the report's health and phase, when it was
// seen (a zero time leaves that out) and the node's own detail.
std::string HeldWords(const delivery::Have& h, const platform::clock::Time& at);
// The words of a hold that lifted by itself.
std::string LiftedWords(std::string_view module, std::string_view fingerprint);

// The report runs fingerprint fp with phase "running" and health "ok".
bool healthy(const delivery::Have& h, std::string_view fp);
// The report's phase is "running".
bool runs(const delivery::Have& h);
// The report's health is "failed" while its phase is "running" or "failed".
bool failed(const delivery::Have& h);

// A node's report of a module, or null.
const delivery::Have* haveOf(const Nodes& n, std::string_view node, std::string_view module);

// Finds keys of a map asked for mostly in rising order: it looks at the
// last place and the one after it before it searches, so a walk over a
// sorted list of names costs a compare or two per name, not a search.
template <class Map>
class InOrder {
 public:
  explicit InOrder(const Map& map) : map_(map), at_(map.begin()) {}

  const typename Map::mapped_type* find(std::string_view key) {
    auto it = at_;
    if (it != map_.end() && it->first < key) ++it;
    if (it == map_.end() || it->first != key) it = map_.lower_bound(key);
    at_ = it;
    return it != map_.end() && it->first == key ? &it->second : nullptr;
  }

 private:
  const Map& map_;
  typename Map::const_iterator at_;
};

// Whether moving a want needs a person, and whether the want waits.
struct MoveCheck {
  std::optional<RecordNeed> Need;
  bool Wait = false;
  bool operator==(const MoveCheck&) const = default;
};

// One module's facts as the rules read them within one call. The canary,
// each provider's place and the module's derived policy are worked out
// once here, so that deciding every node of a module costs time linear in
// its nodes and gives what a direct reading of the rules gives.
class Reading {
 public:
  // Both are read by reference and must outlive the reading.
  Reading(const Module& m, const Nodes& n);

  const Module& module() const { return m_; }
  const Nodes& nodes() const { return n_; }

  // The rule table as the module would answer with Held set to `held`.
  RuleAnswer holds(std::string_view node, bool ordering, bool held);
  RuleAnswer holds(std::string_view node, bool ordering) { return holds(node, ordering, m_.Held); }
  RuleAnswer providedHealthy(std::string_view provision, std::string_view node);

  // The module's canary, "" when none of its nodes is online.
  const std::string& canary() const { return canary_; }

  // The node's report of a module, or null; the nodes are best asked about
  // in bytewise order.
  const delivery::Have* haveOn(std::string_view node, std::string_view module);

  // The controller's composition for the node at fp; none when absent. The
  // last answer at FP is kept, so the rule table and the want that follows
  // it ask the controller's record once per node. The answer stays valid
  // until the next call.
  const std::optional<delivery::ComposedDigest>& composition(std::string_view node, std::string_view fp);
  // Whether taking composition d needs a person: the policy d names, else
  // the one the manifest derives, is "record".
  bool recorded(const delivery::ComposedDigest& d);
  // Whether moving the node's want to composition d of the module at fp
  // needs a person (need), or must wait (wait) for a put or a person.
  // before and had are the node's current want; ran, running and
  // noComposition describe the node's report of the module.
  MoveCheck mustAsk(std::string_view fp, std::string_view node, const delivery::Want& before, bool had, bool ran,
                    std::string_view running, bool noComposition, const delivery::ComposedDigest& d);
  // The bus's new composition at the fingerprint the node runs when it only
  // changes the user list: a want that needs neither a put nor a person.
  std::optional<delivery::Want> userListRevision(std::string_view node, const delivery::Want& before, bool had);

  // Whether the manifest offers the bus.
  bool providesBus() const { return bus_; }

 private:
  // Where one provider module is looked for: its nodes, and whether its
  // canary runs it healthy.
  struct Place {
    // Whether the provider is on the node. Its nodes come in bytewise order
    // as a rule, and are asked about in that order: then a place kept in the
    // list answers in a compare or two, else a set of the nodes does.
    bool has(std::string_view node);

    const std::vector<std::string>* list = nullptr;
    bool sorted = false;
    size_t at = 0;
    std::unordered_set<std::string_view> set;
    bool canaryRuns = false;
  };
  Place& placeOf(std::string_view provider, const std::vector<std::string>& nodes);
  RuleAnswer providedHealthy(std::string_view provision, const ByName<std::vector<std::string>>* offered,
                             std::string_view node);

  const Module& m_;
  const Nodes& n_;
  std::string_view fp_;  // the short form of FP
  std::string canary_;
  bool canaryHealthy_ = false;
  bool bus_ = false;
  std::optional<bool> derivedRecord_;
  std::unordered_map<const std::vector<std::string>*, Place> places_;
  // The providers of each of the manifest's requirements, in its order,
  // looked up once; made at the first ordered reading.
  std::optional<std::vector<const ByName<std::vector<std::string>>*>> offered_;
  InOrder<ByName<ByName<delivery::Have>>> reports_;
  std::string atFPNode_;
  std::optional<std::optional<delivery::ComposedDigest>> atFP_;
  std::optional<delivery::ComposedDigest> other_;
};

}  // namespace vorl::assign
