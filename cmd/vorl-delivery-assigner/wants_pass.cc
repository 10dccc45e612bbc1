// The wants of every module and each node's own want. The wants step turns
// the mirror into each module's facts, runs the want rules and writes what
// they decide; at its end the neither list's conditions are raised and
// cleared. The node wants step copies the controller's composition of each
// node itself into that node's own want.
#include <memory>
#include <set>
#include <utility>

#include "cmd/vorl-delivery-assigner/buckets.h"
#include "cmd/vorl-delivery-assigner/steps.h"
#include "cmd/vorl-delivery-assigner/views.h"
#include "internal/assign/conditions.h"
#include "internal/assign/wants.h"
#include "platform/fmt/fmt.h"
#include "sdk/delivery/ask_keys.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/fast_keys.h"
#include "sdk/delivery/keys.h"

namespace vorl::assigner {

namespace delivery = sdk::delivery;
using platform::fmt::Sprintf;

namespace {

// Runs its function when it goes out of scope: the neither list is said on
// every way out of the wants step.
template <class F>
class AtEnd {
 public:
  explicit AtEnd(F f) : f_(std::move(f)) {}
  ~AtEnd() { f_(); }
  AtEnd(const AtEnd&) = delete;
  AtEnd& operator=(const AtEnd&) = delete;

 private:
  F f_;
};

std::string pairKey(std::string_view node, std::string_view module) {
  std::string k;
  k.reserve(node.size() + 1 + module.size());
  k.append(node).append(".").append(module);
  return k;
}

}  // namespace

void WantsStep::Run(const Context& ctx, PassViews& views, const Getter& manifestsOf) {
  const ByName<delivery::Module>& trunk = views.Trunk();
  {
    ByName<std::shared_ptr<const sdk::catalogue::Manifest>> manifests;
    for (const auto& [name, record] : trunk) {
      if (record.Manifest.empty()) continue;
      // An unreadable manifest leaves the module ruled with an empty one.
      Parsed parsed = kit_.mirror.Manifest(ctx, manifestsOf, record.Manifest);
      if (parsed.manifest) manifests.insert_or_assign(name, std::move(parsed.manifest));
    }
    views.SetManifests(std::move(manifests));
  }
  const ByName<std::shared_ptr<const sdk::catalogue::Manifest>>& manifests = views.Manifests();
  // A write that failed is retried by deciding everything again.
  if (kit_.failedWrites() != failedSeen_) {
    failedSeen_ = kit_.failedWrites();
    views.MarkAllDirty();
  }
  for (const std::string& name : again_) views.MarkDirty(name);
  again_.clear();

  const assign::Nodes& facts = views.Facts();
  const ByName<ByName<delivery::Want>>& wanted = views.Wanted();
  PutsByModule puts = ReadPuts(kit_);
  std::set<std::string, std::less<>> names;
  for (const auto& [name, record] : trunk) names.insert(name);
  for (const auto& [name, nodeWants] : wanted) names.insert(name);
  std::erase_if(lastNeither_, [&names](const auto& kept) { return !names.contains(kept.first); });

  ByName<NeitherOne> neitherNow;
  ByName<NeitherOne> stale;
  const bool first = !neither_.has_value();
  AtEnd saying([&] {
    views.Settle();
    sayNeither(ctx, neitherNow, stale);
  });

  // A decision reads some of its facts straight from the mirror, as they
  // are when it is made: what a watcher stored since the views were brought
  // up has the modules it feeds decided in this step, as a recomputing pass
  // decides them, and not only at the next.
  Mirror::Seen seen;
  for (const std::string& name : names) {
    ByName<NeitherOne>& listed = lastNeither_[name];
    if (!views.Dirty(name)) views.Stir(kit_.mirror.Since(seen));
    if (!views.Dirty(name)) {
      // Nothing the module's wants read changed: they stand as decided.
      for (const auto& [key, one] : listed) neitherNow.insert_or_assign(key, one);
      continue;
    }
    listed.clear();
    const uint64_t loggedBefore = kit_.lines();
    if (onRead_) {
      kit_.mirror.SetReadHook(
          [this, &name](std::string_view bucket, std::string_view key) { onRead_(name, bucket, key); });
    }
    decide(ctx, views, name, manifests, facts, wanted, puts, first, listed, stale);
    if (onRead_) kit_.mirror.SetReadHook({});
    for (const auto& [key, one] : listed) neitherNow.insert_or_assign(key, one);
    if (kit_.lines() != loggedBefore) again_.insert(name);
  }
}

void WantsStep::decide(const Context& ctx, const PassViews& views, const std::string& name,
                       const ByName<std::shared_ptr<const sdk::catalogue::Manifest>>& manifests,
                       const assign::Nodes& facts, const ByName<ByName<delivery::Want>>& wanted, PutsByModule& puts,
                       bool first, ByName<NeitherOne>& neitherNow, ByName<NeitherOne>& stale) {
  static const ByName<delivery::Want> kNoWants;
  const ByName<delivery::Module>& trunk = views.Trunk();
  const Mirror& mirror = kit_.mirror;
  std::string fp;
  if (auto t = trunk.find(name); t != trunk.end()) fp = t->second.FP2;

  assign::Module m;
  m.Name = name;
  m.FP = fp;
  if (auto it = manifests.find(name); it != manifests.end()) m.Manifest = it->second;
  m.Nodes = views.NodesOf(name);
  m.Now = kit_.clock();
  if (auto it = puts.find(name); it != puts.end()) m.Puts = std::move(it->second);
  const std::string_view module = name;
  m.Composed = [&mirror, keys = std::make_shared<delivery::ComposedKeys>(module)](
                   std::string_view node, std::string_view f) -> std::optional<delivery::ComposedDigest> {
    const std::string* key = keys->of(node, f);
    if (key == nullptr) return std::nullopt;
    return ComposedAt(mirror, *key);
  };
  m.GrantedAt = [&mirror, module](std::string_view f) {
    Result<std::string> key = delivery::ControllerGrantKey(module, f);
    return key && mirror.Has(kGrantsBucket, *key);
  };
  m.Restored = [&mirror, module, fp](std::string_view node) {
    Result<std::string> key = delivery::RestoreAskKey(node, module, fp);
    return key && AnsweredWith(mirror, *key, "restore");
  };
  m.Allowed = [&mirror, module](std::string_view node, std::string_view digest) {
    Result<std::string> key = delivery::RecordAskKey(node, module, digest);
    return key && AnsweredWith(mirror, *key, "yes");
  };

  if (!fp.empty()) {
    Result<std::string> heldKey = delivery::HeldKey(name, fp);
    Result<std::string> holdKey = delivery::HoldAskKey(name, fp);
    if (holdKey) {
      m.Released = AnsweredWith(mirror, *holdKey, "release");
      m.Kept = AnsweredWith(mirror, *holdKey, "keep");
    }
    m.Built = Built(mirror, name, fp);
    m.Held = heldKey && mirror.Has(kWantsBucket, *heldKey) && !m.Released;
    if (Result<std::string> grantKey = delivery::ControllerGrantKey(name, fp); grantKey) {
      if (Bytes grant = mirror.Value(kGrantsBucket, *grantKey)) {
        m.Granted = true;
        // A grant that does not read counts for every node.
        if (Result<delivery::ControllerGrant> g = delivery::DecodeControllerGrant(*grant); g) {
          m.GrantedOn = [g = std::move(*g), module](std::string_view node) {
            return assign::GrantNamesNode(g, node, module);
          };
        }
      }
    }
    if (m.Released) holds_.clearHeld(ctx, name, fp);
  }

  // Asked only of the nodes set back from a held version.
  const assign::LastHealthyFn lastHealthy = [&mirror, &name, &fp](std::string_view node) {
    return mirror.LastHealthy(node, name, fp);
  };

  auto current = wanted.find(name);
  const assign::Outcome out =
      assign::Wants(m, facts, current == wanted.end() ? kNoWants : current->second, lastHealthy);

  for (const auto& [node, holding] : out.Neither) {
    neitherNow.insert_or_assign(pairKey(node, name), NeitherOne{node, name, holding});
  }
  if (first) {
    // Conditions an earlier run of the assigner may have left raised.
    for (const std::string& node : m.Nodes) {
      if (!out.Neither.contains(node)) stale.insert_or_assign(pairKey(node, name), NeitherOne{node, name, {}});
    }
    if (!fp.empty() && !m.Held && !out.Held && !out.Lifted) holds_.clearHeld(ctx, name, fp);
  }

  if (out.Held) {
    if (Result<std::string> key = delivery::HeldKey(name, fp); key) {
      const delivery::Held& held = *out.Held;
      kit_.put(ctx, kWantsBucket, *key, [&held] { return delivery::EncodeHeld(held); });
    }
  }
  if (out.Lifted) holds_.lift(ctx, name, fp);
  if (out.Held || (m.Held && !out.Lifted)) {
    holds_.holdAsk(ctx, name, fp, out.Held);
    holds_.heldCondition(ctx, name, fp, out.Held, !out.Restore.empty());
  }
  for (const std::string& node : out.Restore) holds_.restoreAsk(ctx, name, node, fp);
  for (const assign::RecordNeed& need : out.Record) holds_.recordAsk(ctx, name, fp, need);
  for (const auto& [node, want] : out.Wants) {
    Result<std::string> key = delivery::WantKey(node, name);
    if (!key) {
      kit_.log(Sprintf("no want of %s on %s is written: %v", name, node, key.error()));
      continue;
    }
    kit_.put(ctx, kWantsBucket, *key, [&want] { return delivery::EncodeWant(want); });
  }
}

void WantsStep::sayNeither(const Context& ctx, const ByName<NeitherOne>& listed, const ByName<NeitherOne>& stale) {
  if (!neither_) {
    // The first pass: what an earlier run may have left on the list is
    // cleared below like any pair that left it.
    neither_.emplace();
    for (const auto& [key, one] : stale) {
      if (!listed.contains(key)) neither_->insert_or_assign(key, one);
    }
  }
  for (const auto& [key, one] : listed) {
    if (neither_->contains(key)) continue;
    if (const SayFn& say = kit_.conditions.say) {
      if (Status st = say(assign::NeitherCondition(one.node, one.module, one.holding, true)); !st) {
        // Stopping, every one left would fail alike: the next run says them.
        if (ctx.IsDone()) return;
        kit_.log(
            Sprintf("the condition of %s on neither list on %s could not be said, and is said at the next pass: %v",
                    one.module, one.node, st.error()));
        continue;
      }
    }
    kit_.log(Sprintf(
        "%s is assigned to %s and on neither list: no want, and not in the node's own composition; rule %d holds its "
        "first want back: %s",
        one.module, one.node, one.holding.Rule, one.holding.Words));
    neither_->insert_or_assign(key, one);
  }
  for (auto it = neither_->begin(); it != neither_->end();) {
    if (listed.contains(it->first)) {
      ++it;
      continue;
    }
    const NeitherOne& one = it->second;
    if (const SayFn& say = kit_.conditions.say) {
      if (Status st = say(assign::NeitherCondition(one.node, one.module, {}, false)); !st) {
        if (ctx.IsDone()) return;
        kit_.log(Sprintf(
            "the condition of %s on neither list on %s could not be cleared, and is cleared at the next pass: %v",
            one.module, one.node, st.error()));
        ++it;
        continue;
      }
    }
    kit_.log(Sprintf("%s on %s has a want again", one.module, one.node));
    it = neither_->erase(it);
  }
}

void NodeWantsStep::Note(const Mirror::Journal& changed) {
  // A journal of everything fills the views again, which forgets every own
  // want they read: each is read from the mirror at its next check.
  auto wants = changed.keys.find(kWantsBucket);
  if (wants == changed.keys.end()) return;
  for (std::string_view key : wants->second) {
    if (key.ends_with(delivery::NodeKeyTail)) ownStored_.emplace(key);
  }
}

void NodeWantsStep::Run(const Context& ctx, PassViews& views, bool recompute) {
  Mirror& mirror = kit_.mirror;
  // Of the wants bucket only the nodes' own keys, which end as a node's own
  // have key does; the modules' wants this pass wrote are decoded at the next.
  if (!recompute) {
    Mirror::Journal own = mirror.Drain(kWantsBucket, delivery::NodeKeyTail);
    Note(own);
    views.Apply(mirror, own);
  }
  // Every node is checked: with the kept views that is a lookup and a
  // compare per node, and no change of a node's own composition or own want
  // can be missed, whenever in a pass it was heard (a failed write is made
  // again the same way). A want stored since it was last read is read from
  // the mirror again, and once this step has written, every one is: what
  // a write lets in is seen as the nodes after it are checked.
  const ByName<std::string>& composedOf = views.NodeComposed();
  // Each node's key is made in one kept buffer.
  std::string key;
  bool wrote = false;
  for (const auto& [node, composed] : composedOf) {
    if (!delivery::WantNodeKeyInto(key, node)) continue;
    std::optional<const std::string*> read;
    if (auto noted = ownStored_.find(key); noted != ownStored_.end()) {
      ownStored_.erase(noted);
    } else if (!wrote) {
      read = views.NodeWantedRead(key);
    }
    if (const std::string* stored = read ? *read : views.NodeWanted(mirror, key); stored && *stored == composed)
      continue;
    const delivery::NodeWant want{.V = 0, .Composed = composed, .Words = "the node's own composition"};
    kit_.put(ctx, kWantsBucket, key, [&want] { return delivery::EncodeNodeWant(want); });
    wrote = true;
  }
  // The wants stored for nodes without a composition now are read as well,
  // so what the views keep of every node's own want stays true to the
  // mirror until the key is stored again.
  for (const std::string& noted : ownStored_) (void)views.NodeWanted(mirror, noted);
  ownStored_.clear();
}

}  // namespace vorl::assigner
