// The synthetic vorl is what the pass benchmarks say it is: its manifests
// pass the strict reader with the provider graph and the claims, every
// record decodes through the mirror's views, and the want rules over it give
// every assigned node its trunk want at first and nothing once those wants
// are written, so the first pass writes one want per assignment and a pass
// after that writes nothing.
#include "bench/synthetic_vorl.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

#include "cmd/vorl-delivery-assigner/buckets.h"
#include "cmd/vorl-delivery-assigner/views.h"
#include "internal/assign/wants.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/keys.h"

namespace vorl::bench {
namespace {

namespace delivery = sdk::delivery;
using assigner::ByName;
using assigner::Mirror;

struct Filled {
  SyntheticVorl v;
  Mirror w;
  explicit Filled(Density d) : v(MakeSyntheticVorl(d)) {
    v.Fill(w);
    v.WarmManifests(w, assigner::Context());
  }
};

// The module's facts as the wants step gathers them, without asks or puts.
assign::Module factsOf(const Mirror& w, const SyntheticVorl& v, size_t m, const ByName<delivery::Module>& trunk,
                       const ByName<std::shared_ptr<const sdk::catalogue::Manifest>>& manifests) {
  assign::Module facts;
  facts.Name = v.modules[m];
  facts.FP = trunk.at(facts.Name).FP2;
  facts.Manifest = manifests.at(facts.Name);
  facts.Nodes = v.nodesOf.at(facts.Name);
  facts.Now = platform::clock::Time::Now();
  facts.Built = assigner::Built(w, facts.Name, facts.FP);
  facts.Granted = w.Has("vorl-controller_grants", *delivery::ControllerGrantKey(facts.Name, facts.FP));
  const std::string name = facts.Name;
  facts.Composed = [&w, name](std::string_view node, std::string_view fp) -> std::optional<delivery::ComposedDigest> {
    auto [d, ok] = assigner::Composed(w, node, name, fp);
    if (!ok) return std::nullopt;
    return d;
  };
  facts.GrantedAt = [&w, name](std::string_view fp) {
    Result<std::string> key = delivery::ControllerGrantKey(name, fp);
    return key && w.Has("vorl-controller_grants", *key);
  };
  return facts;
}

// Made once per density: the tests only read them.
Filled& filled(Density d) {
  static Filled sparse(Density::Sparse), dense(Density::Dense);
  return d == Density::Sparse ? sparse : dense;
}

class SyntheticVorlTest : public testing::TestWithParam<Density> {};

TEST_P(SyntheticVorlTest, ManifestsPassTheStrictReaderWithTheProviderGraphAndClaims) {
  Filled& f = filled(GetParam());
  size_t providers = 0, consumers = 0, claimants = 0;
  for (size_t m = 0; m < kModules; ++m) {
    assigner::Parsed p = f.w.Manifest(assigner::Context(), f.v.ManifestsGetter(), ManifestDigest(m));
    ASSERT_EQ(p.err, "") << ModuleName(m);
    ASSERT_NE(p.manifest, nullptr);
    EXPECT_EQ(p.module, ModuleName(m));
    if (!p.manifest->Provides.empty()) ++providers;
    if (!p.manifest->Requires.empty()) ++consumers;
    if (!p.manifest->Claims.empty()) ++claimants;
  }
  EXPECT_EQ(providers, kProviders);
  EXPECT_EQ(consumers, kConsumers);
  EXPECT_EQ(claimants, 14u);  // two node seats and twelve vorl seats
}

TEST_P(SyntheticVorlTest, EveryRecordDecodesThroughTheViews) {
  Filled& f = filled(GetParam());
  const size_t want = GetParam() == Density::Sparse ? 10 * kNodes + 40 * 20 : kNodes * kModules;
  EXPECT_EQ(f.v.assignments, want);

  assigner::Assigned assigned = f.w.AssignedView();
  EXPECT_EQ(assigned.open.size(), want);
  EXPECT_EQ(assigned.byNode.size(), kNodes);
  ByName<delivery::Module> trunk = assigner::Trunk(f.w);
  EXPECT_EQ(trunk.size(), kModules);

  ByName<std::shared_ptr<const sdk::catalogue::Manifest>> manifests;
  for (size_t m = 0; m < kModules; ++m) {
    manifests[ModuleName(m)] = f.w.Manifest(assigner::Context(), f.v.ManifestsGetter(), ManifestDigest(m)).manifest;
  }
  assign::Nodes nodes = assigner::NodesView(f.w, manifests, assigned.byNode);
  EXPECT_EQ(nodes.Online.size(), kNodes);
  EXPECT_TRUE(std::all_of(nodes.Online.begin(), nodes.Online.end(), [](const auto& e) { return e.second; }));
  size_t haves = 0;
  for (const auto& [node, byModule] : nodes.Haves) haves += byModule.size();
  EXPECT_EQ(haves, want);
  // Each module offers its own name, and the providers a provision each.
  ASSERT_EQ(nodes.Providers.size(), kModules + kProviders);
  EXPECT_EQ(nodes.Providers.at("prov-0").at("m00").size(), kNodes);
  EXPECT_EQ(assigner::NodeComposed(f.w).size(), kNodes);
  EXPECT_TRUE(assigner::WantsOf(f.w).empty());

  // The older versions' healthy history on every tenth node of a module.
  EXPECT_EQ(f.w.LastHealthy("n0000", "m00", Fingerprint(0, kTrunkVersion)), Fingerprint(0, 1));
  EXPECT_EQ(f.w.LastHealthy("n0001", "m00", Fingerprint(0, kTrunkVersion)), "");
  EXPECT_EQ(f.w.LastHealthy("n0000", "m00", Fingerprint(0, 1)), Fingerprint(0, kTrunkVersion));
  EXPECT_TRUE(assigner::Composed(f.w, "n0000", "m00", Fingerprint(0, 0)).second);

  // The changing have stays the trunk running healthy.
  for (const std::string& value : f.v.changedValue) {
    Result<delivery::Have> h = delivery::DecodeHave(value);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Health, "ok");
    EXPECT_EQ(h->FP, Fingerprint(kProviders + 2, kTrunkVersion));
  }
  EXPECT_TRUE(f.w.Has(assigner::kHaveBucket, f.v.changingHave));
  EXPECT_GT(f.v.MirroredBytes(f.w), f.v.assignments * 500);
}

TEST_P(SyntheticVorlTest, TheRulesWantEveryTrunkAtFirstAndNothingOnceWritten) {
  Filled& f = filled(GetParam());
  assigner::Assigned assigned = f.w.AssignedView();
  ByName<delivery::Module> trunk = assigner::Trunk(f.w);
  ByName<std::shared_ptr<const sdk::catalogue::Manifest>> manifests;
  for (size_t m = 0; m < kModules; ++m) {
    manifests[ModuleName(m)] = f.w.Manifest(assigner::Context(), f.v.ManifestsGetter(), ManifestDigest(m)).manifest;
  }
  assign::Nodes nodes = assigner::NodesView(f.w, manifests, assigned.byNode);

  size_t first = 0;
  for (size_t m = 0; m < kModules; ++m) {
    assign::Module facts = factsOf(f.w, f.v, m, trunk, manifests);
    ByName<std::string> lastHealthy;
    for (const std::string& node : facts.Nodes) lastHealthy[node] = f.w.LastHealthy(node, facts.Name, facts.FP);

    assign::Outcome out = assign::Wants(facts, nodes, {}, lastHealthy);
    EXPECT_FALSE(out.Held) << facts.Name;
    EXPECT_TRUE(out.Neither.empty()) << facts.Name;
    EXPECT_TRUE(out.Record.empty()) << facts.Name;
    EXPECT_EQ(out.Wants.size(), facts.Nodes.size()) << facts.Name;
    for (const auto& [node, w] : out.Wants) EXPECT_EQ(w.FP, facts.FP) << facts.Name << " on " << node;
    first += out.Wants.size();

    assign::Outcome again = assign::Wants(facts, nodes, out.Wants, lastHealthy);
    EXPECT_TRUE(again.Wants.empty()) << facts.Name;
    EXPECT_FALSE(again.Held) << facts.Name;
  }
  EXPECT_EQ(first, f.v.assignments);
}

INSTANTIATE_TEST_SUITE_P(Densities, SyntheticVorlTest, testing::Values(Density::Sparse, Density::Dense),
                         [](const testing::TestParamInfo<Density>& p) { return std::string(DensityName(p.param)); });

}  // namespace
}  // namespace vorl::bench
