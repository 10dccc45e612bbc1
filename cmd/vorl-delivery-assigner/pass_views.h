// The decoded views the passes read, kept by the passer from one pass to the
// next, in three parts: the typed caches of the records, the one map from a
// changed key to the modules whose wants it feeds (RouteOf), and the queue
// of modules to decide again (Redecide). Each pass drains the mirror's
// journal and decodes only the keys that changed; a fresh set of views
// decodes every key once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cmd/vorl-delivery-assigner/interned.h"
#include "cmd/vorl-delivery-assigner/mirror.h"
#include "internal/assign/module.h"
#include "sdk/catalogue/model/manifest.h"
#include "sdk/delivery/module.h"
#include "sdk/delivery/want.h"

namespace vorl::assigner {

using Names = std::set<std::string, std::less<>>;

// Where the change of one key goes: the modules whose wants read it. A
// decision reads some keys straight from the mirror and the rest through
// the views; every key of every bucket the rules read is routed here, so a
// rule that reads a new fact reads it through a key this map knows.
struct Route {
  enum class To : uint8_t {
    nothing,  // no module's wants read the key
    module,   // the module named
    node,     // every module assigned to the node named
    record,   // the modules the record names, before and after the change
    every,    // any module's: a key that does not parse
  };
  To to = To::nothing;
  std::string name{};
  // The modules that require what the module offers read it as well: their
  // providers' health.
  bool requirers = false;
  // A decision reads the key straight from the mirror, as it is when the
  // decision is made, rather than through the views.
  bool direct = false;
};
Route RouteOf(std::string_view bucket, std::string_view key);

// The modules whose wants are to be decided again: by name, or every one.
class Redecide {
 public:
  bool Has(std::string_view module) const { return all_ || modules_.contains(module); }
  bool All() const { return all_; }
  void Mark(std::string_view module) {
    if (!modules_.contains(module)) modules_.emplace(module);
  }
  void MarkAll() { all_ = true; }
  void Clear() {
    all_ = false;
    modules_.clear();
  }

 private:
  Names modules_;
  bool all_ = true;
};

class PassViews {
 public:
  // Decodes every key of the mirror and marks every module dirty.
  void Fill(const Mirror& w);
  // Decodes the changed keys alone and marks the modules they feed; a
  // journal that names everything is a Fill.
  void Apply(const Mirror& w, const Mirror::Journal& changed);

  // Marks dirty the modules whose decision reads one of these keys straight
  // from the mirror, stored while the wants step is under way (Since gives
  // them), and gives their haves and wants whole as Facts and Wanted gave
  // those of the modules dirty then. Nothing is decoded: the views stay as
  // the step found them, for every module it decides.
  void Stir(const Mirror::Journal& stored);

  // Takes the trunk modules' manifests of this pass; a manifest that came,
  // went or changed remakes the providers and dirties every module.
  void SetManifests(ByName<std::shared_ptr<const sdk::catalogue::Manifest>> manifests);

  // Whether the module's wants must be decided again; Settle forgets the
  // marks once the wants step has used them.
  bool Dirty(std::string_view module) const { return again_.Has(module); }
  void MarkDirty(std::string_view module) { again_.Mark(module); }
  void MarkAllDirty() { again_.MarkAll(); }
  void Settle() {
    again_.Clear();
    facts_.Haves.clear();
    given_.clear();
    wanted_.clear();
  }

  // Module to the indexer's record of it.
  const ByName<sdk::delivery::Module>& Trunk() const { return trunk_; }
  // The views keep the haves and the wants in a small form of their own;
  // only a module to be decided reads them whole, so these two give them
  // whole for the modules dirty when called, and Settle lets them go.
  //
  // Module to (node to the want the assigner wrote): every module with a
  // want, its wants given for a dirty module alone.
  const ByName<ByName<sdk::delivery::Want>>& Wanted();
  // Online and Providers; Haves for the dirty modules and the providers of
  // what they require, which the rules read as well.
  const assign::Nodes& Facts();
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
  const std::string* NodeWanted(const Mirror& w, const std::string& key);
  // What NodeWanted gave when it last read key and found bytes; none when
  // it has not, or found none. Right while the key was not stored since.
  std::optional<const std::string*> NodeWantedRead(std::string_view key) const;
  // The have keys of a module (not a node's own key) whose record reports
  // the phase "held", in key order.
  const Names& HeldHaves() const { return heldHaves_; }

 private:
  // ---- the typed caches: each decodes its bucket's changed key ----------
  void trunkKey(std::string_view key, const Bytes& value);
  void assignmentKey(std::string_view key, const Bytes& value);
  void presenceKey(std::string_view key, const Bytes& value);
  void haveKey(std::string_view key, const Bytes& value);
  void wantsKey(std::string_view key, const Bytes& value);
  void composedKey(std::string_view key, const Bytes& value);
  // ---- the queue: where a change goes ----------------------------------
  void route(const Route& r);
  // Whole in Facts: the module's haves and its providers' (giveFacts), or
  // its own alone (giveHaves). Whole in Wanted: its wants (giveWants).
  void giveFacts(uint32_t module);
  void giveHaves(uint32_t module);
  void giveWants(uint32_t module);
  void one(std::string_view bucket, std::string_view key, const Bytes& value);
  // The module's nodes changed, or what they report: it and, when it offers
  // anything, every module that requires what it offers.
  void touched(std::string_view module);
  void moved(std::string_view module);
  void providersOf(std::string_view module);

  // The id of a node's or a module's name, made on first sight and kept for
  // the views' life.
  uint32_t idOf(std::string_view name);
  // The ids, sorted by their names, with one more id in or one out.
  void addSorted(std::vector<uint32_t>& ids, uint32_t id) const;
  void removeSorted(std::vector<uint32_t>& ids, uint32_t id) const;
  std::vector<std::string> namesOf(const std::vector<std::vector<uint32_t>>& by, std::string_view name) const;

  ByName<sdk::delivery::Module> trunk_;
  std::vector<std::string> names_;
  ByName<uint32_t> ids_;
  // The open assignments, by key: the keys view the mirror's own, which
  // stay for the life of the mirror (Walk and the journal give those).
  struct Pair {
    uint32_t node;
    uint32_t module;
  };
  std::unordered_map<std::string_view, Pair> assignments_;
  // By a module's id its nodes' ids, and by a node's id its modules' ids,
  // each sorted by name and once per assignment that names the pair.
  std::vector<std::vector<uint32_t>> nodesOf_;
  std::vector<std::vector<uint32_t>> modulesOn_;
  // The few-valued texts of the records kept (a fingerprint, a build, a
  // phase), each held by the records that name it.
  Interned texts_;
  // A have and a want as kept, their few-valued texts by id.
  struct HaveKept {
    int64_t v = 0;
    uint32_t fp = 0, build = 0, phase = 0, health = 0;
    std::string composed, detail;
  };
  struct WantKept {
    int64_t v = 0, rule = 0;
    uint32_t fp = 0, newest = 0, backup = 0;
    bool removed = false, put = false, hold = false;
    std::string composed, words;
  };
  HaveKept keep(sdk::delivery::Have&& h);
  sdk::delivery::Have whole(const HaveKept& h) const;
  WantKept keep(sdk::delivery::Want&& w);
  sdk::delivery::Want whole(const WantKept& w) const;
  void release(const HaveKept& h);
  void release(const WantKept& w);
  // Stores what the node reports of a module, or its want, in place of
  // what was there, whose texts it lets go; or takes it away.
  template <class Kept>
  void store(std::map<uint32_t, Kept>& of, uint32_t node, Kept kept);
  template <class Kept>
  void forget(std::map<uint32_t, Kept>& of, std::string_view node);
  // By a module's id, node id to what the node reports of it, and to the
  // module's want on the node.
  std::vector<std::map<uint32_t, HaveKept>> havesOf_;
  std::vector<std::map<uint32_t, WantKept>> wantsOf_;
  // The whole ones, between Wanted or Facts and Settle.
  ByName<ByName<sdk::delivery::Want>> wanted_;
  assign::Nodes facts_;
  // By a module's id, whether its haves are in facts_.
  std::vector<bool> given_;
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
  Redecide again_;
  bool filling_ = false;
};

}  // namespace vorl::assigner
