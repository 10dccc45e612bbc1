// A deterministic synthetic vorl for the pass benchmarks: nodes n0000…n0999
// and modules m00…m49, every record as the encoded bytes a watcher would
// store into the mirror, and the indexer's manifest records behind a getter.
//
// Modules m00…m04 provide one node-scoped provision each; m05…m24 each need
// one of them (mNN needs the provision of m(NN mod 5)); m25 claims the
// backup seat, m26 the service manager seat, and m27 onwards hold one vorl
// seat each. Two densities:
// - Sparse: m00…m09 on every node, each other module on 20 nodes (about
//   10,800 assignments);
// - Dense: every module on every node (50,000 assignments).
// Every module has three versions; the newest is the trunk. Every assigned
// node is online and runs the trunk healthy under the controller's
// composition of it, which is built and granted; every tenth node of a
// module ran the two older versions healthy first, so its have key carries
// a history of three fingerprints and its compositions of them are kept.
// Each node has the controller's composition of the node itself. The wants
// bucket starts empty: the first pass writes every want.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/vorl-delivery-assigner/mirror.h"

namespace vorl::bench {

enum class Density { Sparse, Dense };

std::string_view DensityName(Density d);

// One value as a watch delivers it.
struct Entry {
  std::string bucket;
  std::string key;
  std::string value;
};

struct SyntheticVorl {
  Density density = Density::Sparse;
  std::vector<std::string> nodes;
  std::vector<std::string> modules;
  // Module to the nodes it is assigned to, in node order.
  assigner::ByName<std::vector<std::string>> nodesOf;
  size_t assignments = 0;
  // Every value of every watched bucket, oldest first (a have key's older
  // revisions before its newest), as the watches deliver them at start.
  std::vector<Entry> entries;
  // The indexer's manifests bucket: digest to the manifest record.
  assigner::ByName<std::string> manifests;
  // The have record the steady benchmarks change, and its two values (the
  // same version running healthy, with another detail).
  std::string changingHave;
  std::string changedValue[2];

  // Stores every entry into the mirror, as the watchers would.
  void Fill(assigner::Mirror& w) const;
  // Reads the manifests bucket; a digest it lacks is not there.
  assigner::Getter ManifestsGetter() const;
  // Reads every trunk manifest once, through ManifestsGetter, so the
  // mirror's cache holds them as it does after the first pass.
  void WarmManifests(assigner::Mirror& w, const assigner::Context& ctx) const;
  // The bytes the mirror holds of the buckets: the key and the value of
  // every key of these buckets and of the wants bucket, and the manifest
  // records behind the cache.
  size_t MirroredBytes(const assigner::Mirror& w) const;
};

SyntheticVorl MakeSyntheticVorl(Density d);

// Names and values the generator uses, for checks against its output.
std::string NodeName(size_t i);
std::string ModuleName(size_t i);
// The module's fingerprint at version v (0, 1 or 2; 2 is the trunk).
std::string Fingerprint(size_t module, size_t version);
// The 64 hex digits of the module's manifest digest.
std::string ManifestDigest(size_t module);
// The controller's composition of the module at version v for the node.
std::string CompositionDigest(size_t node, size_t module, size_t version);

inline constexpr size_t kNodes = 1000;
inline constexpr size_t kModules = 50;
inline constexpr size_t kProviders = 5;
inline constexpr size_t kConsumers = 20;
inline constexpr size_t kTrunkVersion = 2;

}  // namespace vorl::bench
