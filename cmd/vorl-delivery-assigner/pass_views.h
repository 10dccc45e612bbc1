// The decoded views the passes read, kept by the passer from one pass to the
// next. Each pass drains the mirror's journal and decodes only the keys that
// changed; a fresh set of views decodes every key once. Alongside, it
// tells which modules' wants may have changed: the modules whose facts a
// changed key feeds.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/vorl-delivery-assigner/mirror.h"
#include "internal/assign/module.h"
#include "sdk/catalogue/manifest.h"
#include "sdk/delivery/module.h"
#include "sdk/delivery/want.h"

namespace vorl::assigner {

using Names = std::set<std::string, std::less<>>;

class PassViews {
 public:
  // Decodes every key of the mirror and marks every module dirty.
  void Fill(const World& w);
  // Decodes the changed keys alone and marks the modules they feed.
  void Apply(const World& w, const World::Journal& changed);

  // Takes the trunk modules' manifests of this pass; a manifest that came,
  // went or changed remakes the providers and dirties every module.
  void SetManifests(ByName<std::shared_ptr<const sdk::catalogue::Manifest>> manifests);

  // Whether the module's wants must be decided again; Settle forgets the
  // marks once the wants step has used them.
  bool Dirty(std::string_view module) const { return all_ || dirty_.contains(module); }
  void MarkDirty(std::string_view module) {
    if (!dirty_.contains(module)) dirty_.emplace(module);
  }
  void MarkAllDirty() { all_ = true; }
  void Settle() {
    all_ = false;
    dirty_.clear();
  }

  // Module to the indexer's record of it.
  const ByName<sdk::delivery::Module>& Trunk() const { return trunk_; }
  // Module to (node to the want the assigner wrote).
  const ByName<ByName<sdk::delivery::Want>>& Wanted() const { return wanted_; }
  // Online, Haves and Providers.
  const assign::Nodes& Facts() const { return facts_; }
  const ByName<std::shared_ptr<const sdk::catalogue::Manifest>>& Manifests() const { return manifests_; }
  // The nodes of the module's open assignments, bytewise, a node once per
  // assignment that names it.
  std::vector<std::string> NodesOf(std::string_view module) const;
  // The node's open modules, bytewise, a module once per assignment.
  std::vector<std::string> ModulesOn(std::string_view node) const;
  // Node to the digest of the controller's composition of the node itself.
  const ByName<std::string>& NodeComposed() const { return nodeComposed_; }
  // The composition the node's own want stored under key names, when it
  // decodes. Read by key and decoded again only when its bytes changed.
  const std::string* NodeWanted(const World& w, const std::string& key);
  // What NodeWanted gave when it last read key and found bytes; none when
  // it has not, or found none. Right while the key was not stored since.
  std::optional<const std::string*> NodeWantedRead(std::string_view key) const;
  // The have keys of a module (not a node's own key) whose record reports
  // the phase "held", in key order.
  const Names& HeldHaves() const { return heldHaves_; }

 private:
  void trunkKey(std::string_view key, const Bytes& value);
  void assignmentKey(std::string_view key, const Bytes& value);
  void presenceKey(std::string_view key, const Bytes& value);
  void haveKey(std::string_view key, const Bytes& value);
  void wantsKey(std::string_view key, const Bytes& value);
  void composedKey(std::string_view key, const Bytes& value);
  // A key named after its module by the builder's build key form.
  void byBuildKey(std::string_view key);
  void askKey(std::string_view key);
  void putKey(std::string_view key);
  void one(std::string_view bucket, std::string_view key, const Bytes& value);
  // The module's nodes changed, or what they report: it and, when it offers
  // anything, every module that requires what it offers.
  void touched(std::string_view module);
  void moved(std::string_view module);
  void providersOf(std::string_view module);

  ByName<sdk::delivery::Module> trunk_;
  ByName<Assignment> assignments_;  // by key, the open ones only
  ByName<ByName<int>> nodesOf_;     // module to node to its count of assignments
  ByName<ByName<int>> modulesOn_;   // node to module to its count of assignments
  ByName<ByName<sdk::delivery::Want>> wanted_;
  assign::Nodes facts_;
  ByName<std::shared_ptr<const sdk::catalogue::Manifest>> manifests_;
  ByName<std::vector<std::string>> offers_;  // module to what its manifest offers
  ByName<std::string> nodeComposed_;
  struct OwnWant {
    Bytes bytes;
    std::optional<std::string> composed;
  };
  ByName<OwnWant> nodeWanted_;
  Names heldHaves_;
  // Modules whose nodes changed this pass: their providers' entries are
  // made again once the manifests are known.
  Names moved_;
  Names dirty_;
  bool all_ = true;
  bool filling_ = false;
};

}  // namespace vorl::assigner
