#include "cmd/vorl-delivery-assigner/pass_views.h"

#include <algorithm>
#include <utility>

#include "cmd/vorl-delivery-assigner/passer.h"
#include "platform/json/codec.h"
#include "sdk/catalogue/offers.h"
#include "sdk/delivery/ask_keys.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/have.h"
#include "sdk/delivery/keys.h"

namespace vorl::assigner {

namespace delivery = sdk::delivery;

namespace {

// Adds n to the count under outer, inner; a count that reaches nought goes,
// and so does an outer entry left empty.
void count(ByName<ByName<int>>& counts, const std::string& outer, const std::string& inner, int n) {
  auto o = counts.find(outer);
  if (o == counts.end()) {
    if (n <= 0) return;
    o = counts.emplace(outer, ByName<int>{}).first;
  }
  int& c = o->second[inner];
  c += n;
  if (c <= 0) o->second.erase(inner);
  if (o->second.empty()) counts.erase(o);
}

std::vector<std::string> spread(const ByName<ByName<int>>& counts, std::string_view outer) {
  std::vector<std::string> out;
  auto o = counts.find(outer);
  if (o == counts.end()) return out;
  for (const auto& [name, n] : o->second) out.insert(out.end(), static_cast<size_t>(n), name);
  return out;
}

template <class Map>
void eraseEmptied(Map& outer, std::string_view key) {
  if (auto it = outer.find(key); it != outer.end() && it->second.empty()) outer.erase(it);
}

}  // namespace

std::vector<std::string> PassViews::NodesOf(std::string_view module) const { return spread(nodesOf_, module); }

std::vector<std::string> PassViews::ModulesOn(std::string_view node) const { return spread(modulesOn_, node); }

void PassViews::Fill(const World& w) {
  *this = PassViews{};
  filling_ = true;
  for (std::string_view bucket : {kModulesBucket, kAssignmentsBucket, kPresenceBucket, kHaveBucket, kWantsBucket,
                                  kComposedBucket}) {
    for (const auto& [key, value] : w.Walk(bucket)) one(bucket, key, value);
  }
  filling_ = false;
  all_ = true;
  manifests_.clear();
}

void PassViews::Apply(const World& w, const World::Journal& changed) {
  for (const auto& [bucket, keys] : changed) {
    for (const std::string& key : keys) one(bucket, key, w.Value(bucket, key));
  }
}

void PassViews::one(std::string_view bucket, std::string_view key, const Bytes& value) {
  if (bucket == kModulesBucket) return trunkKey(key, value);
  if (bucket == kAssignmentsBucket) return assignmentKey(key, value);
  if (bucket == kPresenceBucket) return presenceKey(key, value);
  if (bucket == kHaveBucket) return haveKey(key, value);
  if (bucket == kWantsBucket) return wantsKey(key, value);
  if (bucket == kComposedBucket) return composedKey(key, value);
  if (bucket == kGrantsBucket || bucket == kBuilderBuildsBucket) return byBuildKey(key);
  if (bucket == kAsksBucket || bucket == kAnswersBucket) return askKey(key);
  if (bucket == kPutsBucket) return putKey(key);
  // The other buckets feed no module's wants; a manifest's arrival shows in
  // SetManifests.
}

void PassViews::trunkKey(std::string_view key, const Bytes& value) {
  Result<std::string> name = delivery::ParseModulesKey(key);
  if (!name) return;
  MarkDirty(*name);
  Result<delivery::Module> m = value ? delivery::DecodeModule(*value) : Result<delivery::Module>(Fail("gone"));
  if (m) {
    trunk_.insert_or_assign(std::move(*name), std::move(*m));
  } else if (auto it = trunk_.find(*name); it != trunk_.end()) {
    trunk_.erase(it);
  }
}

void PassViews::assignmentKey(std::string_view key, const Bytes& value) {
  if (auto old = assignments_.find(key); old != assignments_.end()) {
    const Assignment& a = old->second;
    count(nodesOf_, a.Module, a.Node, -1);
    count(modulesOn_, a.Node, a.Module, -1);
    touched(a.Module);
    moved(a.Module);
    assignments_.erase(old);
  }
  Assignment a;
  if (!value || !platform::json::Unmarshal(*value, a) || !a.Open()) return;
  count(nodesOf_, a.Module, a.Node, 1);
  count(modulesOn_, a.Node, a.Module, 1);
  touched(a.Module);
  moved(a.Module);
  assignments_.emplace(std::string(key), std::move(a));
}

void PassViews::presenceKey(std::string_view key, const Bytes& value) {
  Result<delivery::PresenceKeyParts> parts = delivery::ParsePresenceKey(key);
  if (!parts || parts->node.empty()) return;
  if (auto on = modulesOn_.find(parts->node); on != modulesOn_.end()) {
    for (const auto& [module, n] : on->second) touched(module);
  }
  Result<delivery::Presence> p = value ? delivery::DecodePresence(*value) : Result<delivery::Presence>(Fail("gone"));
  if (p) {
    facts_.Online.insert_or_assign(std::move(parts->node), p->Online);
  } else {
    facts_.Online.erase(parts->node);
  }
}

void PassViews::haveKey(std::string_view key, const Bytes& value) {
  Result<delivery::HaveKeyParts> parts = delivery::ParseHaveKey(key);
  if (!parts || parts->isNode) return;
  touched(parts->module);
  Result<delivery::Have> have = value ? delivery::DecodeHave(*value) : Result<delivery::Have>(Fail("gone"));
  if (have && have->Phase == "held") {
    heldHaves_.emplace(key);
  } else if (auto it = heldHaves_.find(key); it != heldHaves_.end()) {
    heldHaves_.erase(it);
  }
  if (have) {
    facts_.Haves[parts->node].insert_or_assign(std::move(parts->module), std::move(*have));
  } else if (auto on = facts_.Haves.find(parts->node); on != facts_.Haves.end()) {
    on->second.erase(parts->module);
    eraseEmptied(facts_.Haves, parts->node);
  }
}

void PassViews::wantsKey(std::string_view key, const Bytes& value) {
  static constexpr std::string_view kHeld = "held.";
  if (key.starts_with(kHeld)) {
    Result<delivery::ModuleFingerprint> mf = delivery::ParseBuilderBuildKey(key.substr(kHeld.size()));
    if (!mf) return MarkAllDirty();
    return MarkDirty(mf->module);
  }
  if (Result<delivery::NodeModule> nm = delivery::ParseWantKey(key); nm) {
    MarkDirty(nm->module);
    Result<delivery::Want> want = value ? delivery::DecodeWant(*value) : Result<delivery::Want>(Fail("gone"));
    if (want) {
      wanted_[std::move(nm->module)].insert_or_assign(std::move(nm->node), std::move(*want));
    } else if (auto of = wanted_.find(nm->module); of != wanted_.end()) {
      of->second.erase(nm->node);
      eraseEmptied(wanted_, nm->module);
    }
    return;
  }
  // A node's own want is read by its key (NodeWanted) when the nodes' own
  // wants are checked, every node every pass.
}

const std::string* PassViews::NodeWanted(const World& w, const std::string& key) {
  Bytes bytes = w.Value(kWantsBucket, key);
  if (!bytes) {
    if (auto gone = nodeWanted_.find(key); gone != nodeWanted_.end()) nodeWanted_.erase(gone);
    return nullptr;
  }
  auto it = nodeWanted_.find(key);
  if (it == nodeWanted_.end()) it = nodeWanted_.emplace(key, OwnWant{}).first;
  OwnWant& own = it->second;
  if (own.bytes != bytes) {
    Result<delivery::NodeWant> decoded = delivery::DecodeNodeWant(*bytes);
    own.composed = decoded ? std::optional<std::string>(std::move(decoded->Composed)) : std::nullopt;
    own.bytes = std::move(bytes);
  }
  return own.composed ? &*own.composed : nullptr;
}

std::optional<const std::string*> PassViews::NodeWantedRead(std::string_view key) const {
  auto it = nodeWanted_.find(key);
  if (it == nodeWanted_.end()) return std::nullopt;
  return it->second.composed ? &*it->second.composed : nullptr;
}

void PassViews::composedKey(std::string_view key, const Bytes& value) {
  Result<delivery::ComposedKeyParts> parts = delivery::ParseComposedKey(key);
  if (!parts) return MarkAllDirty();
  if (!parts->isNode) return MarkDirty(parts->module);
  Result<delivery::ComposedDigest> c =
      value ? delivery::DecodeComposedDigest(*value) : Result<delivery::ComposedDigest>(Fail("gone"));
  if (c) {
    nodeComposed_.insert_or_assign(std::move(parts->node), std::move(c->Digest));
  } else {
    nodeComposed_.erase(parts->node);
  }
}

void PassViews::byBuildKey(std::string_view key) {
  Result<delivery::ModuleFingerprint> mf = delivery::ParseBuilderBuildKey(key);
  if (!mf) return MarkAllDirty();
  MarkDirty(mf->module);
}

void PassViews::askKey(std::string_view key) {
  Result<delivery::AskKey> k = delivery::ParseAnyAskKey(key);
  if (!k || k->Module.empty()) return MarkAllDirty();
  MarkDirty(k->Module);
}

void PassViews::putKey(std::string_view key) {
  Result<delivery::NodeModule> nm = delivery::ParsePutKey(key);
  if (!nm) return MarkAllDirty();
  MarkDirty(nm->module);
}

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
        break;
      }
    }
  }
}

void PassViews::moved(std::string_view module) {
  // Only an assignment moves a module's nodes; what they report does not.
  if (!filling_ && !moved_.contains(module)) moved_.emplace(module);
}

void PassViews::providersOf(std::string_view module) {
  auto offered = offers_.find(module);
  if (offered == offers_.end()) return;
  const std::vector<std::string> nodes = NodesOf(module);
  for (const std::string& provision : offered->second) {
    facts_.Providers[provision].insert_or_assign(std::string(module), nodes);
  }
}

void PassViews::SetManifests(ByName<std::shared_ptr<const sdk::catalogue::Manifest>> manifests) {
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
    for (const std::string& module : moved_) providersOf(module);
  }
  moved_.clear();
}

}  // namespace vorl::assigner
