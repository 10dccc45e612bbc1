/*
 * Keeps decoded views of the mirror's buckets between passes and works out which modules a changed
 * key makes due for a new decision. Fill or Apply hands each key to one(), which marks the modules
 * the key feeds and then updates that bucket's cache. SetManifests follows, since it rebuilds
 * provider entries from the assignments just applied. Facts and Wanted then expand the compact
 * records of the dirty modules, Stir widens that set while decisions are under way, and Settle
 * drops marks and expanded records. Names are interned as ids that index the per-name vectors, and
 * providers' node lists and health tie one module's change to the modules that require it.
 */
#include "cmd/vorl-delivery-assigner/pass_views.h"

#include <algorithm>
#include <utility>

#include "cmd/vorl-delivery-assigner/buckets.h"
#include "platform/json/codec.h"
#include "sdk/catalogue/document/offers.h"
#include "sdk/delivery/ask_keys.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/fast_keys.h"
#include "sdk/delivery/have.h"
#include "sdk/delivery/keys.h"

namespace vorl::assigner {

namespace delivery = sdk::delivery;

// Nodes and modules share one id space, so a node and a module of the same name get the same id.
// Ids are dense: with three names known, the next gets 3, and every vector grows by one slot so
// that it can be indexed by any id. That growth may move the vectors' elements, so take all ids
// before holding a reference into one of them.
uint32_t PassViews::idOf(std::string_view name) {
  if (auto it = ids_.find(name); it != ids_.end()) return it->second;
  const auto id = static_cast<uint32_t>(names_.size());
  names_.emplace_back(name);
  ids_.emplace(std::string(name), id);
  nodesOf_.emplace_back();
  modulesOn_.emplace_back();
  havesOf_.emplace_back();
  wantsOf_.emplace_back();
  return id;
}

// Each hold here is paired with a release when the record is replaced or forgotten. A further
// interned text has to be added to keep, whole and release together, or its count drifts.
PassViews::HaveKept PassViews::keep(delivery::Have&& h) {
  return HaveKept{.v = h.V,
                  .fp = texts_.hold(h.FP),
                  .build = texts_.hold(h.Build),
                  .phase = texts_.hold(h.Phase),
                  .health = texts_.hold(h.Health),
                  .composed = std::move(h.Composed),
                  .detail = std::move(h.Detail)};
}

delivery::Have PassViews::whole(const HaveKept& h) const {
  return delivery::Have{.V = h.v,
                        .FP = texts_[h.fp],
                        .Composed = h.composed,
                        .Build = texts_[h.build],
                        .Phase = texts_[h.phase],
                        .Health = texts_[h.health],
                        .Detail = h.detail};
}

PassViews::WantKept PassViews::keep(delivery::Want&& w) {
  return WantKept{.v = w.V,
                  .rule = w.Rule,
                  .fp = texts_.hold(w.FP),
                  .newest = texts_.hold(w.Newest),
                  .backup = texts_.hold(w.Backup),
                  .removed = w.Removed,
                  .put = w.Put,
                  .hold = w.Hold,
                  .composed = std::move(w.Composed),
                  .words = std::move(w.Words)};
}

delivery::Want PassViews::whole(const WantKept& w) const {
  return delivery::Want{.V = w.v,
                        .FP = texts_[w.fp],
                        .Composed = w.composed,
                        .Removed = w.removed,
                        .Newest = texts_[w.newest],
                        .Rule = w.rule,
                        .Backup = texts_[w.backup],
                        .Words = w.words,
                        .Put = w.put,
                        .Hold = w.hold};
}

// Composed and detail are plain strings that go with the record; the interned texts need letting
// go by hand.
void PassViews::release(const HaveKept& h) {
  for (uint32_t id : {h.fp, h.build, h.phase, h.health}) texts_.release(id);
}

void PassViews::release(const WantKept& w) {
  for (uint32_t id : {w.fp, w.newest, w.backup}) texts_.release(id);
}

// A slot just made holds default ids that were never held, so only a slot that was already there
// is released. The new record took its texts in keep before this call, so a text common to old and
// new stays held throughout.
template <class Kept>
void PassViews::store(std::map<uint32_t, Kept>& of, uint32_t node, Kept kept) {
  auto [at, made] = of.try_emplace(node);
  if (!made) release(at->second);
  at->second = std::move(kept);
}

// Looks the node up without idOf, so that a deletion does not make an id for a name not seen
// before.
template <class Kept>
void PassViews::forget(std::map<uint32_t, Kept>& of, std::string_view node) {
  auto id = ids_.find(node);
  if (id == ids_.end()) return;
  if (auto at = of.find(id->second); at != of.end()) {
    release(at->second);
    of.erase(at);
  }
}

// Turns the layout round: havesOf_ goes from module to node, facts_.Haves from node to module.
// given_ stops a provider shared by several dirty modules from being expanded twice. It is empty
// until Facts sizes it, and again after Settle, and in that state this does nothing.
void PassViews::giveHaves(uint32_t m) {
  if (m >= given_.size() || given_[m]) return;
  given_[m] = true;
  for (const auto& [node, have] : havesOf_[m]) facts_.Haves[names_[node]].emplace(names_[m], whole(have));
}

// If module A requires "db" and modules B and C provide it, this expands the haves of A, B and C.
// Without a manifest A's own are all it gives. It reads facts_.Providers, so SetManifests has to
// have run for this pass.
void PassViews::giveFacts(uint32_t m) {
  giveHaves(m);
  // The rules ask as well whether a provider of what the module requires
  // runs healthy.
  auto manifest = manifests_.find(names_[m]);
  if (manifest == manifests_.end()) return;
  for (const std::string& provision : manifest->second->Requires) {
    auto offered = facts_.Providers.find(provision);
    if (offered == facts_.Providers.end()) continue;
    for (const auto& [provider, nodes] : offered->second) {
      if (auto id = ids_.find(provider); id != ids_.end()) giveHaves(id->second);
    }
  }
}

// Rebuilds Haves from nothing on each call, while Online and Providers stay as the caches keep
// them.
const assign::Nodes& PassViews::Facts() {
  facts_.Haves.clear();
  given_.assign(havesOf_.size(), false);
  for (uint32_t m = 0; m < havesOf_.size(); ++m) {
    // With every module dirty each one's haves are given in turn, providers included, so the walk
    // through the manifests would add nothing.
    if (again_.All()) {
      giveHaves(m);
    } else if (Dirty(names_[m])) {
      giveFacts(m);
    }
  }
  return facts_;
}

void PassViews::giveWants(uint32_t m) {
  if (wantsOf_[m].empty()) return;
  ByName<delivery::Want>& of = wanted_[names_[m]];
  // An entry with wants was expanded earlier. An empty one is the placeholder Wanted left for a
  // module that was clean then, and it is filled now.
  if (!of.empty()) return;
  for (const auto& [node, want] : wantsOf_[m]) of.emplace(names_[node], whole(want));
}

const ByName<ByName<delivery::Want>>& PassViews::Wanted() {
  wanted_.clear();
  for (uint32_t m = 0; m < wantsOf_.size(); ++m) {
    if (wantsOf_[m].empty()) continue;
    if (Dirty(names_[m])) {
      giveWants(m);
    } else {
      // A clean module still gets its name in the map with no wants under it, so the keys list
      // every module that has a want.
      wanted_.try_emplace(names_[m]);
    }
  }
  return wanted_;
}

// Depends on the bucket and key alone, not on any cache. A returned {} is a Route to nothing.
// Where a key does not parse, the buckets read straight from the mirror widen to every module,
// while those whose caches would skip the key as well route nowhere.
Route RouteOf(std::string_view bucket, std::string_view key) {
  using To = Route::To;
  auto module = [](std::string name, bool requirers, bool direct) {
    return Route{.to = To::module, .name = std::move(name), .requirers = requirers, .direct = direct};
  };
  // A key that does not parse may be any module's.
  auto every = [](bool direct) { return Route{.to = To::every, .direct = direct}; };
  if (bucket == kModulesBucket) {
    Result<std::string> name = delivery::ParseModulesKey(key);
    if (!name) return {};
    return module(std::move(*name), false, false);
  }
  if (bucket == kAssignmentsBucket) return Route{.to = To::record};
  if (bucket == kPresenceBucket) {
    Result<delivery::PresenceKeyParts> parts = delivery::ParsePresenceKey(key);
    if (!parts || parts->node.empty()) return {};
    return Route{.to = To::node, .name = std::move(parts->node), .requirers = true};
  }
  if (bucket == kHaveBucket) {
    // What the module's nodes report, and its healthy history, which is
    // read straight from the mirror.
    Result<delivery::HaveKeyParts> parts = delivery::ParseHaveKey(key);
    if (!parts || parts->isNode) return {};
    return module(std::move(parts->module), true, true);
  }
  if (bucket == kWantsBucket) {
    // Held keys share the bucket with the wants, so they are told apart before the key is parsed
    // as a want.
    if (delivery::IsHeldKey(key)) {
      Result<delivery::ModuleFingerprint> mf = delivery::ParseHeldKey(key);
      if (!mf) return every(true);
      return module(std::move(mf->module), false, true);
    }
    // The wants themselves are read through the views; a node's own want
    // feeds no module's.
    Result<delivery::NodeModule> nm = delivery::ParseWantKey(key);
    if (!nm) return {};
    return module(std::move(nm->module), false, false);
  }
  if (bucket == kGrantsBucket || bucket == kBuilderBuildsBucket) {
    Result<delivery::ModuleFingerprint> mf = delivery::ParseBuilderBuildKey(key);
    if (!mf) return every(true);
    return module(std::move(mf->module), false, true);
  }
  if (bucket == kAsksBucket || bucket == kAnswersBucket) {
    Result<delivery::AskKey> k = delivery::ParseAnyAskKey(key);
    if (!k || k->Module.empty()) return every(true);
    return module(std::move(k->Module), false, true);
  }
  if (bucket == kComposedBucket) {
    // A node's own composition feeds the nodes' own wants alone.
    Result<delivery::ComposedKeyParts> parts = delivery::ParseComposedKey(key);
    if (!parts) return every(true);
    if (parts->isNode) return {};
    return module(std::move(parts->module), false, true);
  }
  if (bucket == kPutsBucket) {
    Result<delivery::NodeModule> nm = delivery::ParsePutKey(key);
    // Not direct, so Stir passes over it and the change waits for the next Apply.
    if (!nm) return every(false);
    return module(std::move(nm->module), false, false);
  }
  // The other buckets feed no module's wants; a manifest's arrival shows in
  // SetManifests.
  return {};
}

// Once every module is marked there is nothing to widen. Otherwise this must run between Facts and
// Settle, because giveHaves does nothing while given_ is empty.
void PassViews::Stir(const Mirror::Journal& stored) {
  if (again_.All()) return;
  // Facts and Wanted refill the same members they returned before, so references a caller already
  // holds see the widened content.
  auto everything = [this] {
    MarkAllDirty();
    (void)Facts();
    (void)Wanted();
  };
  if (stored.all) return everything();
  for (const auto& [bucket, keys] : stored.keys) {
    for (std::string_view key : keys) {
      Route r = RouteOf(bucket, key);
      if (!r.direct) continue;
      if (r.to == Route::To::every) return everything();
      // A module already dirty has had its records given. Requirers are not followed here: they
      // read a provider's haves through the views, which this step leaves unchanged.
      if (r.to != Route::To::module || Dirty(r.name)) continue;
      MarkDirty(r.name);
      if (auto id = ids_.find(r.name); id != ids_.end()) {
        giveFacts(id->second);
        giveWants(id->second);
      }
    }
  }
}

void PassViews::route(const Route& r) {
  switch (r.to) {
    case Route::To::nothing:
    case Route::To::record:  // the cache of the bucket routes by the record
      return;
    case Route::To::every: return MarkAllDirty();
    case Route::To::module:
      if (r.requirers) return touched(r.name);
      return MarkDirty(r.name);
    case Route::To::node:
      if (auto on = ids_.find(r.name); on != ids_.end()) {
        // A module once however many of its assignments name the node.
        const std::vector<uint32_t>& modules = modulesOn_[on->second];
        for (size_t i = 0; i < modules.size(); ++i) {
          // Equal ids sit next to each other because the list is sorted by name, so comparing
          // neighbours is enough: [2, 2, 5] touches 2 once and 5 once.
          if (i == 0 || modules[i] != modules[i - 1]) touched(names_[modules[i]]);
        }
      }
      return;
  }
}

// Repeats are kept on purpose: two assignments that name the same pair leave the id in twice, so
// closing one of them still leaves the pair listed.
void PassViews::addSorted(std::vector<uint32_t>& ids, uint32_t id) const {
  const std::string& name = names_[id];
  auto at = std::upper_bound(ids.begin(), ids.end(), name,
                             [this](const std::string& n, uint32_t other) { return n < names_[other]; });
  ids.insert(at, id);
}

void PassViews::removeSorted(std::vector<uint32_t>& ids, uint32_t id) const {
  // One name has one id, so the first of the name is the one.
  auto at = std::lower_bound(ids.begin(), ids.end(), names_[id],
                             [this](uint32_t other, const std::string& n) { return names_[other] < n; });
  // Takes out one occurrence, matching the one assignment that went: [4, 4] becomes [4].
  if (at != ids.end() && *at == id) ids.erase(at);
}

std::vector<std::string> PassViews::namesOf(const std::vector<std::vector<uint32_t>>& by, std::string_view name) const {
  std::vector<std::string> out;
  auto it = ids_.find(name);
  if (it == ids_.end()) return out;
  const std::vector<uint32_t>& ids = by[it->second];
  out.reserve(ids.size());
  for (uint32_t id : ids) out.push_back(names_[id]);
  return out;
}

std::vector<std::string> PassViews::NodesOf(std::string_view module) const { return namesOf(nodesOf_, module); }

std::vector<std::string> PassViews::ModulesOn(std::string_view node) const { return namesOf(modulesOn_, node); }

void PassViews::Fill(const Mirror& w) {
  *this = PassViews{};
  filling_ = true;
  // The order of the buckets does not matter: each handler makes the ids it needs, and marking is
  // off until the walk is done.
  for (std::string_view bucket :
       {kModulesBucket, kAssignmentsBucket, kPresenceBucket, kHaveBucket, kWantsBucket, kComposedBucket}) {
    for (const auto& [key, value] : w.Walk(bucket)) one(bucket, key, value);
  }
  filling_ = false;
  MarkAllDirty();
  manifests_.clear();
}

// Each key is read as the mirror holds it now, so several changes to one key since the last pass
// are applied as one. A null value takes the key's entry out of its cache.
void PassViews::Apply(const Mirror& w, const Mirror::Journal& changed) {
  if (changed.all) return Fill(w);
  for (const auto& [bucket, keys] : changed.keys) {
    for (std::string_view key : keys) one(bucket, key, w.Value(bucket, key));
  }
}

// Buckets without a cache still pass through here, because routing alone marks the modules they
// feed.
void PassViews::one(std::string_view bucket, std::string_view key, const Bytes& value) {
  // While filling, every module is to be decided again.
  if (!filling_) route(RouteOf(bucket, key));
  if (bucket == kModulesBucket) return trunkKey(key, value);
  if (bucket == kAssignmentsBucket) return assignmentKey(key, value);
  if (bucket == kPresenceBucket) return presenceKey(key, value);
  if (bucket == kHaveBucket) return haveKey(key, value);
  if (bucket == kWantsBucket) return wantsKey(key, value);
  if (bucket == kComposedBucket) return composedKey(key, value);
  // The other buckets are read straight from the mirror.
}

void PassViews::trunkKey(std::string_view key, const Bytes& value) {
  Result<std::string> name = delivery::ParseModulesKey(key);
  if (!name) return;
  // A missing value and one that does not decode both become a failed Result, so either removes
  // the entry rather than leaving the old one. The presence, have, want and composed handlers do
  // the same.
  Result<delivery::Module> m = value ? delivery::DecodeModule(*value) : Result<delivery::Module>(Fail("gone"));
  if (m) {
    trunk_.insert_or_assign(std::move(*name), std::move(*m));
  } else if (auto it = trunk_.find(*name); it != trunk_.end()) {
    trunk_.erase(it);
  }
}

// Undoes the key's old pair before adding the new one. If a record changes from module A to module
// B, both are touched and both are noted as moved. A record that is gone, undecodable or no longer
// open stops after the undoing.
void PassViews::assignmentKey(std::string_view key, const Bytes& value) {
  if (auto old = assignments_.find(key); old != assignments_.end()) {
    // Copied because the erase below ends the entry that old points to.
    const Pair was = old->second;
    assignments_.erase(old);
    removeSorted(nodesOf_[was.module], was.node);
    removeSorted(modulesOn_[was.node], was.module);
    touched(names_[was.module]);
    moved(names_[was.module]);
  }
  Assignment a;
  if (!value || !platform::json::Unmarshal(*value, a) || !a.Open()) return;
  // Both ids are made before nodesOf_ and modulesOn_ are indexed, since making an id can
  // reallocate them.
  const Pair now{idOf(a.Node), idOf(a.Module)};
  addSorted(nodesOf_[now.module], now.node);
  addSorted(modulesOn_[now.node], now.module);
  touched(a.Module);
  moved(a.Module);
  assignments_.emplace(key, now);
}

void PassViews::presenceKey(std::string_view key, const Bytes& value) {
  Result<delivery::PresenceKeyParts> parts = delivery::ParsePresenceKey(key);
  if (!parts || parts->node.empty()) return;
  Result<delivery::Presence> p = value ? delivery::DecodePresence(*value) : Result<delivery::Presence>(Fail("gone"));
  if (p) {
    // A node that reports itself offline keeps an entry with that value; a node without a readable
    // record has no entry at all.
    facts_.Online.insert_or_assign(std::move(parts->node), p->Online);
  } else {
    facts_.Online.erase(parts->node);
  }
}

void PassViews::haveKey(std::string_view key, const Bytes& value) {
  Result<delivery::HaveKeyParts> parts = delivery::ParseHaveKey(key);
  if (!parts || parts->isNode) return;
  Result<delivery::Have> have = value ? delivery::DecodeHave(*value) : Result<delivery::Have>(Fail("gone"));
  // The phase has to be read before the record is moved into keep below. A record that left the
  // phase, vanished or stopped decoding drops its key from the set.
  if (have && have->Phase == "held") {
    heldHaves_.emplace(key);
  } else if (auto it = heldHaves_.find(key); it != heldHaves_.end()) {
    heldHaves_.erase(it);
  }
  if (have) {
    const uint32_t node = idOf(parts->node), module = idOf(parts->module);
    store(havesOf_[module], node, keep(std::move(*have)));
  } else if (auto module = ids_.find(parts->module); module != ids_.end()) {
    forget(havesOf_[module->second], parts->node);
  }
}

void PassViews::wantsKey(std::string_view key, const Bytes& value) {
  if (delivery::IsHeldKey(key)) return;
  if (Result<delivery::NodeModule> nm = delivery::ParseWantKey(key); nm) {
    Result<delivery::Want> want = value ? delivery::DecodeWant(*value) : Result<delivery::Want>(Fail("gone"));
    if (want) {
      const uint32_t node = idOf(nm->node), module = idOf(nm->module);
      // The whole record is replaced, so nothing of the earlier want survives a new one.
      store(wantsOf_[module], node, keep(std::move(*want)));
    } else if (auto module = ids_.find(nm->module); module != ids_.end()) {
      forget(wantsOf_[module->second], nm->node);
    }
    return;
  }
  // A node's own want is read by its key (NodeWanted) when the nodes' own
  // wants are checked, every node every pass.
}

// The pointer reaches into nodeWanted_, so a later call that finds other bytes, or none, for the
// key ends it.
const std::string* PassViews::NodeWanted(const Mirror& w, const std::string& key) {
  Bytes bytes = w.Value(kWantsBucket, key);
  if (!bytes) {
    if (auto gone = nodeWanted_.find(key); gone != nodeWanted_.end()) nodeWanted_.erase(gone);
    return nullptr;
  }
  auto it = nodeWanted_.find(key);
  if (it == nodeWanted_.end()) it = nodeWanted_.emplace(key, OwnWant{}).first;
  OwnWant& own = it->second;
  // A new entry has null bytes, so its first read decodes. Bytes that fail to decode are
  // remembered too, with no composition, and are not tried again until they change.
  if (own.bytes != bytes) {
    Result<delivery::NodeWant> decoded = delivery::DecodeNodeWant(*bytes);
    own.composed = decoded ? std::optional<std::string>(std::move(decoded->Composed)) : std::nullopt;
    own.bytes = std::move(bytes);
  }
  return own.composed ? &*own.composed : nullptr;
}

// Three answers: no value when nothing is cached for the key, a null pointer when the bytes did
// not decode, and otherwise the composition.
std::optional<const std::string*> PassViews::NodeWantedRead(std::string_view key) const {
  auto it = nodeWanted_.find(key);
  if (it == nodeWanted_.end()) return std::nullopt;
  return it->second.composed ? &*it->second.composed : nullptr;
}

void PassViews::composedKey(std::string_view key, const Bytes& value) {
  Result<delivery::ComposedKeyParts> parts = delivery::ParseComposedKey(key);
  if (!parts || !parts->isNode) return;
  Result<delivery::ComposedDigest> c =
      value ? delivery::DecodeComposedDigest(*value) : Result<delivery::ComposedDigest>(Fail("gone"));
  if (c) {
    nodeComposed_.insert_or_assign(std::move(parts->node), std::move(c->Digest));
  } else {
    nodeComposed_.erase(parts->node);
  }
}

// Goes one step and no further: if B requires what A offers and C requires what B offers, touching
// A marks A and B but not C. It uses the manifests of the last SetManifests, which is enough
// because a change in them marks every module anyway.
void PassViews::touched(std::string_view module) {
  // While filling, every module is dirty and the providers are made anew.
  if (filling_) return;
  MarkDirty(module);
  auto offered = offers_.find(module);
  if (offered == offers_.end() || offered->second.empty()) return;
  for (const auto& [requirer, manifest] : manifests_) {
    for (const std::string& provision : manifest->Requires) {
      if (std::find(offered->second.begin(), offered->second.end(), provision) != offered->second.end()) {
        MarkDirty(requirer);
        // One shared provision is enough to mark the requirer; the outer loop goes on to the next
        // one.
        break;
      }
    }
  }
}

void PassViews::moved(std::string_view module) {
  // Only an assignment moves a module's nodes; what they report does not.
  if (!filling_ && !moved_.contains(module)) moved_.emplace(module);
}

// Replaces the module's node list under each provision it offers. A module with no open assignment
// keeps its entry with an empty list.
void PassViews::providersOf(std::string_view module) {
  auto offered = offers_.find(module);
  if (offered == offers_.end()) return;
  const std::vector<std::string> nodes = NodesOf(module);
  for (const std::string& provision : offered->second) {
    facts_.Providers[provision].insert_or_assign(std::string(module), nodes);
  }
}

void PassViews::SetManifests(ByName<std::shared_ptr<const sdk::catalogue::Manifest>> manifests) {
  // The manifests are compared by shared pointer, so one loaded again into a new object counts as
  // changed even if its content is equal. offers_ has one entry per manifest, so differing sizes
  // mean it was not built from this set.
  if (manifests != manifests_ || offers_.size() != manifests_.size()) {
    manifests_ = std::move(manifests);
    offers_.clear();
    facts_.Providers.clear();
    for (const auto& [module, manifest] : manifests_) {
      sdk::catalogue::Texts offered = sdk::catalogue::Offers(*manifest);
      offers_.insert_or_assign(module, std::vector<std::string>(offered.begin(), offered.end()));
      providersOf(module);
    }
    MarkAllDirty();
  } else {
    // With the same manifests the offers stand, and just the node lists of modules whose
    // assignments changed need replacing. This relies on Apply having run first.
    for (const std::string& module : moved_) providersOf(module);
  }
  moved_.clear();
}

}  // namespace vorl::assigner
