/*
 * Turns the mirror's raw records into typed maps and single answers. The walking views go over a
 * bucket, parse each key, decode its value and skip the entry when either step fails, so a bad
 * record costs only itself. The point lookups build or take one key and fold a refused key, an
 * absent value and a failed decode into the same empty result. VorlView starts from Trunk, and
 * both it and ChangeView get their manifests through Mirror::Manifest. ChangeView can also give up
 * as a whole: it then returns an empty change with the words it waits with, never a partial one.
 */
#include "cmd/vorl-delivery-assigner/views.h"

#include <algorithm>
#include <set>

#include "cmd/vorl-delivery-assigner/buckets.h"
#include "platform/fmt/fmt.h"
#include "platform/json/codec.h"
#include "sdk/catalogue/document/offers.h"
#include "sdk/delivery/builder.h"
#include "sdk/delivery/have.h"
#include "sdk/delivery/keys.h"

namespace vorl::assigner {

namespace delivery = sdk::delivery;

ByName<delivery::Module> Trunk(const Mirror& w) {
  ByName<delivery::Module> out;
  for (const auto& [key, bytes] : w.Walk(kModulesBucket)) {
    Result<std::string> name = delivery::ParseModulesKey(key);
    if (!name) continue;
    Result<delivery::Module> m = delivery::DecodeModule(*bytes);
    if (m) out.insert_or_assign(std::move(*name), std::move(*m));
  }
  return out;
}

ByName<ByName<delivery::Want>> WantsOf(const Mirror& w) {
  ByName<ByName<delivery::Want>> out;
  for (const auto& [key, bytes] : w.Walk(kWantsBucket)) {
    // Node-level wants and held records share this bucket; their keys do not parse as a want of a
    // module on a node, so they drop out here.
    Result<delivery::NodeModule> nm = delivery::ParseWantKey(key);
    if (!nm) continue;
    Result<delivery::Want> want = delivery::DecodeWant(*bytes);
    // The module's entry is made only after a good decode, so a module whose wants are all bad is
    // absent rather than present with an empty map.
    if (want) out[std::move(nm->module)].insert_or_assign(std::move(nm->node), std::move(*want));
  }
  return out;
}

assign::Nodes NodesView(const Mirror& w, const ByName<std::shared_ptr<const sdk::catalogue::Manifest>>& manifests,
                        const ByName<std::vector<std::string>>& assigned) {
  assign::Nodes out;
  for (const auto& [key, bytes] : w.Walk(kPresenceBucket)) {
    Result<delivery::PresenceKeyParts> parts = delivery::ParsePresenceKey(key);
    // Presence that names no node is passed over, since Online is keyed by node.
    if (!parts || parts->node.empty()) continue;
    Result<delivery::Presence> p = delivery::DecodePresence(*bytes);
    // An offline node is kept with false, which tells it apart from a node without a presence
    // record.
    if (p) out.Online.insert_or_assign(std::move(parts->node), p->Online);
  }
  for (const auto& [key, bytes] : w.Walk(kHaveBucket)) {
    Result<delivery::HaveKeyParts> parts = delivery::ParseHaveKey(key);
    if (!parts || parts->isNode) continue;
    Result<delivery::Have> have = delivery::DecodeHave(*bytes);
    if (have) out.Haves[std::move(parts->node)].insert_or_assign(std::move(parts->module), std::move(*have));
  }
  // Turns the assignments round: n1 to [web] and n2 to [web] become web to [n1, n2].
  ByName<std::vector<std::string>> nodesOf;
  for (const auto& [node, modules] : assigned) {
    for (const std::string& module : modules) nodesOf[module].push_back(node);
  }
  // A named empty list lets both arms of the choice below be lvalues, so `nodes` binds by
  // reference and no list is copied per module.
  static const std::vector<std::string> kNowhere;
  for (const auto& [module, manifest] : manifests) {
    if (!manifest) continue;
    auto it = nodesOf.find(module);
    const std::vector<std::string>& nodes = it == nodesOf.end() ? kNowhere : it->second;
    for (const std::string& provision : sdk::catalogue::Offers(*manifest)) {
      // A module assigned nowhere is still entered, with no nodes, so a known provider that runs
      // nowhere differs from a provision nobody offers.
      out.Providers[provision].insert_or_assign(module, nodes);
    }
  }
  return out;
}

bool Built(const Mirror& w, std::string_view module, std::string_view fingerprint) {
  Result<std::string> key = delivery::BuilderBuildKey(module, fingerprint);
  if (!key) return false;
  Bytes bytes = w.Value(kBuilderBuildsBucket, *key);
  if (!bytes) return false;
  Result<delivery::BuilderBuild> b = delivery::DecodeBuilderBuild(*bytes);
  // Another state, such as "failed", gives the same false as no build record.
  return b && b->State == "done";
}

std::pair<delivery::ComposedDigest, bool> Composed(const Mirror& w, std::string_view node, std::string_view module,
                                                   std::string_view fingerprint) {
  Result<std::string> key = delivery::ComposedKey(node, module, fingerprint);
  if (!key) return {};
  std::optional<delivery::ComposedDigest> c = ComposedAt(w, *key);
  if (!c) return {};
  return {std::move(*c), true};
}

std::optional<delivery::ComposedDigest> ComposedAt(const Mirror& w, std::string_view key) {
  Bytes bytes = w.Value(kComposedBucket, key);
  if (!bytes) return std::nullopt;
  Result<delivery::ComposedDigest> c = delivery::DecodeComposedDigest(*bytes);
  if (!c) return std::nullopt;
  return std::move(*c);
}

ByName<delivery::ComposedDigest> NodeComposed(const Mirror& w) {
  ByName<delivery::ComposedDigest> out;
  for (const auto& [key, bytes] : w.Walk(kComposedBucket)) {
    // A node's own key ends in ".node"; the many module keys end in hex
    // digits and are passed over without being parsed.
    if (!key.ends_with(".node")) continue;
    // The suffix test is just a cheap filter; the parse decides whether the key is a node's own
    // and yields the node's name.
    Result<delivery::ComposedKeyParts> parts = delivery::ParseComposedKey(key);
    if (!parts || !parts->isNode) continue;
    Result<delivery::ComposedDigest> c = delivery::DecodeComposedDigest(*bytes);
    if (c) out.insert_or_assign(std::move(parts->node), std::move(*c));
  }
  return out;
}

std::pair<delivery::Answer, bool> AnswerOf(const Mirror& w, std::string_view askKey) {
  Bytes bytes = w.Value(kAnswersBucket, askKey);
  if (!bytes) return {};
  Result<delivery::Answer> a = delivery::DecodeAnswer(*bytes);
  if (!a) return {};
  return {std::move(*a), true};
}

std::vector<std::string> RunningCommits(const Mirror& w, const Context& ctx, const Getter& builds,
                                        std::string_view module) {
  std::vector<std::string> out;
  for (const auto& [nm, a] : w.AssignedView().open) {
    if (a.Module != module || a.Build.empty()) continue;
    // Read once per open assignment, not once per build: two nodes on b1 cost two reads.
    Result<std::string> raw = builds(ctx, delivery::BuildKey(a.Module, a.Build));
    if (!raw) continue;
    delivery::BuildRecord record;
    if (!platform::json::Unmarshal(*raw, record)) continue;
    if (record.Commit.size() == 40) out.push_back(std::move(record.Commit));
  }
  // std::unique drops only neighbouring duplicates, so the sort has to come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

assign::Vorl VorlView(Mirror& w, const Context& ctx, const Getter& manifests) {
  assign::Vorl out;
  out.Assigned = w.AssignedView().byNode;
  for (auto& [module, record] : Trunk(w)) {
    // A trunk record without a digest appears in none of the three manifest maps.
    if (record.Manifest.empty()) continue;
    Parsed p = w.Manifest(ctx, manifests, record.Manifest);
    // Kept under the trunk's name for the module, whatever the manifest's
    // own record names.
    if (!p.err.empty()) {
      out.Unreadable.insert_or_assign(module, std::move(p.err));
    } else {
      out.Manifests.insert_or_assign(module, std::move(p.manifest));
    }
    // Set for readable and unreadable manifests alike, and last, because the move empties the
    // digest that the lookup above needs.
    out.Digests.insert_or_assign(module, std::move(record.Manifest));
  }
  return out;
}

namespace {

// What the indexer writes for a module whose directory the merged tree no
// longer has.
constexpr std::string_view kRemovedWords = "the merge preview names no manifest for the module's directory";
// How a manifest the indexer does not hold yet is worded by Mirror::Manifest.
constexpr std::string_view kNotYet = "the indexer holds no manifest";
constexpr std::string_view kSDKRepository = "dalme/vorl-sdk";

}  // namespace

std::pair<assign::Change, std::string> ChangeView(Mirror& w, const Context& ctx, const Getter& manifests,
                                                  const ByName<delivery::Module>& trunk,
                                                  const delivery::Candidate& candidate) {
  assign::Change out;
  out.Group = candidate.Group;
  out.Heads = candidate.HeadsHash;
  // Module to the repositories that define it.
  ByName<std::set<std::string>> defining;
  // Each named module ends in one of three ways: an entry with a digest is gathered, one with the
  // removal words is listed as removed, and the rest make the whole candidate wait.
  for (const delivery::CandidatePull& pull : candidate.Pulls) {
    const std::string& repository = pull.Head.Repository;
    // When a repository has several pulls, the later one's head replaces the earlier one's here
    // and in Members.
    if (repository == kSDKRepository) out.SDKHead = pull.Head.Head;
    out.Members.insert_or_assign(repository, pull.Head.Head);
    for (const std::string& name : pull.Modules) {
      auto entry = pull.Fps.find(name);
      if (entry != pull.Fps.end() && !entry->second.Manifest.empty()) {
        const delivery::CandidateModule& m = entry->second;
        auto before = trunk.find(name);
        // Counts a named fingerprint that the trunk lacks or has differently. It comes before the
        // manifest is read, so a module with an unreadable manifest can count too.
        if (!m.FP2.empty() && (before == trunk.end() || before->second.FP2 != m.FP2)) ++out.Rebuilt;
        Parsed p = w.Manifest(ctx, manifests, m.Manifest);
        // Waiting is told from unreadable by the opening words alone, so kNotYet must stay in step
        // with the wording of Mirror::Manifest.
        if (p.err.starts_with(kNotYet)) return {assign::Change{}, std::move(p.err)};
        out.Digests.insert_or_assign(name, m.Manifest);
        if (!p.err.empty()) {
          out.Unreadable.insert_or_assign(name, std::move(p.err));
          // An unreadable manifest defines nothing, so it adds no repository to `defining`.
          continue;
        }
        // The manifest's own record names the module it defines, which may
        // not be the pull's name for it.
        std::set<std::string>& by = defining[p.module];
        by.insert(repository);
        // The trunk's repository counts as a second definer when it is named and differs: db held
        // from dalme/data and pulled from dalme/extra gives two.
        if (auto held = trunk.find(p.module);
            held != trunk.end() && !held->second.Repository.empty() && held->second.Repository != repository) {
          by.insert(held->second.Repository);
        }
        // The name is moved only now, after the lookups above have used it.
        out.Manifests.insert_or_assign(std::move(p.module), std::move(p.manifest));
        continue;
      }
      // Compared whole: the same words with a full stop added make the candidate wait instead.
      if (entry != pull.Fps.end() && entry->second.None2 == kRemovedWords) {
        out.Removed.push_back(name);
        continue;
      }
      return {assign::Change{}, platform::fmt::Sprintf("the indexer holds no manifest of %s for %s#%d yet", name,
                                                       repository, pull.Head.Number)};
    }
  }
  for (auto& [module, repositories] : defining) {
    // One repository is the normal case; from two on, the set hands over their names sorted.
    if (repositories.size() < 2) continue;
    out.Twice.insert_or_assign(module, std::vector<std::string>(repositories.begin(), repositories.end()));
  }
  return {std::move(out), std::string()};
}

}  // namespace vorl::assigner
