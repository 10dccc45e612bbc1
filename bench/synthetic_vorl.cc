/*
 * Builds the records of a whole vorl in memory from nothing but indices and a density. Names,
 * fingerprints and digests are pure functions of those indices, so records made in separate loops
 * refer to each other without a lookup table. MakeSyntheticVorl first places modules on nodes,
 * then appends the encoded records in delivery order; the other methods replay them into a mirror,
 * serve the manifest records held beside them, and add up their bytes. The density changes only
 * the placement and what follows from it.
 */
#include "bench/synthetic_vorl.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <set>
#include <utility>

#include "cmd/vorl-delivery-assigner/buckets.h"
#include "platform/json/codec.h"
#include "sdk/delivery/builder.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/envelope.h"
#include "sdk/delivery/have.h"
#include "sdk/delivery/keys.h"
#include "sdk/delivery/manifest.h"
#include "sdk/delivery/module.h"

namespace vorl::bench {

namespace delivery = sdk::delivery;
namespace json = platform::json;
using assigner::Assignment;

namespace {

constexpr size_t kEverywhere = 10;  // modules on every node in the sparse vorl
// With kEverywhere this fixes the sparse total: 10 * 1000 + 40 * 20 = 10,800 assignments.
constexpr size_t kFew = 20;         // nodes of each other module there
constexpr size_t kVersions = 3;
constexpr size_t kHistoryEvery = 10;  // every tenth node of a module ran the older versions

// The vorl seats, one holder each from m27 on.
constexpr std::array<std::string_view, 12> kVorlSeats = {
    "vorl-controller",     "vorl-store",   "vorl-broker",   "vorl-vault",           "vorl-config", "vorl-provisioner",
    "vorl-artifact-store", "vorl-catalog", "vorl-delivery", "npm-package-registry", "git",         "vorl-dns-resolver"};

// The splitmix64 step. Unsigned arithmetic wraps at 64 bits, and each operation can be undone, so
// different inputs give different outputs and the same input gives the same output on every run.
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// 4·n lower-case hex digits, fixed by the seed.
std::string hex(uint64_t seed, size_t words) {
  // Each word adds 16 digits, so 4 words make 64. The seed is mixed again before each word, which
  // makes every word depend on the one before.
  std::string out;
  out.reserve(16 * words);
  // 16 digits and the terminating null.
  char buf[17];
  for (size_t i = 0; i < words; ++i) {
    seed = mix(seed);
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(seed));
    out += buf;
  }
  return out;
}

// The kind keeps the families apart: 1 fingerprints, 2 manifest digests, 3 module compositions, 4
// commits, 5 node compositions. A new family needs a kind of its own, and c must stay below 65536
// or it runs into b.
uint64_t seedOf(uint64_t kind, size_t a, size_t b = 0, size_t c = 0) {
  return mix(kind * 0x100000000ULL + a) ^ mix(b * 0x10000ULL + c + 0x5bd1e995ULL * kind);
}

// A failed encoding comes back as an empty string, not as an error.
template <class T>
std::string encode(const T& record) {
  Result<std::string> bytes = json::Marshal(record);
  // The generator's records are well formed by construction.
  return bytes ? std::move(*bytes) : std::string();
}

// The index alone picks the role: m03 provides prov-3, m07 requires prov-2 (7 mod 5), m25 and m26
// claim the node seats.
std::string manifestText(size_t m) {
  const std::string name = ModuleName(m);
  std::string t = R"({"module":")" + name + R"(","version":"1.0.)" + std::to_string(kTrunkVersion) + R"(")";
  if (m < kProviders) {
    t += R"(,"provides":[{"name":"prov-)" + std::to_string(m) + R"(","scope":"node"}])";
  } else if (m < kProviders + kConsumers) {
    t += R"(,"requires":["prov-)" + std::to_string(m % kProviders) + R"("])";
  } else if (m == kProviders + kConsumers) {
    t += R"(,"claims":[{"name":"node-backup","scope":"node"}])";
  } else if (m == kProviders + kConsumers + 1) {
    t += R"(,"claims":[{"name":"node-service-manager","scope":"node"}])";
  } else if (size_t seat = m - (kProviders + kConsumers + 2); seat < kVorlSeats.size()) {
    // Reached only from m27 on, so the subtraction cannot wrap. m27 takes seat 0 and m38 seat 11;
    // later modules claim nothing.
    t += R"(,"claims":[{"name":")" + std::string(kVorlSeats[seat]) + R"(","scope":"vorl"}])";
  }
  t += R"(,"settings":{"pref-0":{"kind":"preference","default":5,"why":"a sound default"}})";
  t += R"(,"resources":[{"id":"conf-0","type":"file","path":"/etc/)" + name +
       R"(/conf-0.ini","content":"value = ${setting:pref-0}\n"},{"id":"proc-0","type":"process"}])";
  // The port is 8000 plus the index, so no two modules on a node ask for the same one.
  t += R"(,"listens":[{"name":"port-0","port":)" + std::to_string(8000 + m) + R"(,"from":"vorl"}]})";
  return t;
}

// FP and Composed come from the same functions as the grant keys and composed records, which is
// what makes this have match them.
delivery::Have running(size_t node, size_t module, size_t version) {
  delivery::Have h;
  h.V = delivery::Version;
  h.FP = Fingerprint(module, version);
  h.Composed = CompositionDigest(node, module, version);
  h.Build = "b" + std::to_string(version);
  h.Phase = "running";
  h.Health = "ok";
  return h;
}

std::string composed(size_t node, size_t module, size_t version) {
  delivery::ComposedDigest d;
  d.V = delivery::Version;
  d.Digest = CompositionDigest(node, module, version);
  d.Judgement = std::string(delivery::JudgedNeither);
  return encode(d);
}

// Turns a refused key into an empty string, so the name parts must be ones the key functions
// accept.
std::string keyOrEmpty(Result<std::string> key) { return key ? std::move(*key) : std::string(); }

}  // namespace

std::string_view DensityName(Density d) { return d == Density::Sparse ? "sparse" : "dense"; }

// Zero padding makes the order of names the order of indices up to n9999.
std::string NodeName(size_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "n%04zu", i);
  return buf;
}

std::string ModuleName(size_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "m%02zu", i);
  return buf;
}

std::string Fingerprint(size_t module, size_t version) { return "src2:" + hex(seedOf(1, module, version), 4); }

std::string ManifestDigest(size_t module) { return hex(seedOf(2, module), 4); }

std::string CompositionDigest(size_t node, size_t module, size_t version) {
  return "sha256:" + hex(seedOf(3, node, module, version), 4);
}

// The order of the add calls is the order of the entries, and Fill relies on it for the have
// history.
SyntheticVorl MakeSyntheticVorl(Density d) {
  SyntheticVorl v;
  v.density = d;
  for (size_t n = 0; n < kNodes; ++n) v.nodes.push_back(NodeName(n));
  for (size_t m = 0; m < kModules; ++m) v.modules.push_back(ModuleName(m));

  // Which nodes each module is on.
  std::vector<std::vector<size_t>> on(kModules);
  for (size_t m = 0; m < kModules; ++m) {
    if (d == Density::Dense || m < kEverywhere) {
      for (size_t n = 0; n < kNodes; ++n) on[m].push_back(n);
    } else {
      // Spread over the nodes, a different stretch for each module.
      const size_t start = (m - kEverywhere) * (kNodes / (kModules - kEverywhere));
      // Starts lie 25 nodes apart: m12 starts at 50 and takes 50, 57, up to 183. The steps reach
      // at most 133 past the start, so no node comes twice.
      for (size_t k = 0; k < kFew; ++k) on[m].push_back((start + k * 7) % kNodes);
      // A stretch can wrap: m49 starts at 975 and its fifth node is 1003 mod 1000 = 3. Sorting
      // restores the node order that nodesOf promises.
      std::sort(on[m].begin(), on[m].end());
    }
    for (size_t n : on[m]) v.nodesOf[v.modules[m]].push_back(v.nodes[n]);
    v.assignments += on[m].size();
  }

  auto add = [&v](std::string_view bucket, std::string key, std::string value) {
    v.entries.push_back({std::string(bucket), std::move(key), std::move(value)});
  };

  // The indexer's trunk and manifests; the manifests bucket is watched
  // keys only, so the mirror holds each key with an empty value.
  for (size_t m = 0; m < kModules; ++m) {
    delivery::Module rec;
    rec.V = delivery::Version;
    rec.FP2 = Fingerprint(m, kTrunkVersion);
    rec.Manifest = ManifestDigest(m);
    rec.Repository = "dalme/" + v.modules[m];
    // Three words give 48 digits, cut to the 40 of a Git SHA-1.
    rec.Commit = hex(seedOf(4, m), 3).substr(0, 40);
    rec.Path = v.modules[m];
    add(assigner::kModulesBucket, v.modules[m], encode(rec));

    delivery::Manifest man;
    man.V = delivery::Version;
    man.Module = v.modules[m];
    man.JSON = manifestText(m);
    // The record is kept under the digest that the module record and the builds name, so a reader
    // coming from either finds it through the getter.
    v.manifests.insert_or_assign(ManifestDigest(m), encode(man));
    add("vorl-delivery-indexer_manifests", ManifestDigest(m), "");

    // Every version built and granted.
    for (size_t ver = 0; ver < kVersions; ++ver) {
      // Older versions get a build and a grant too, because the nodes with a history ran them.
      const std::string fp = Fingerprint(m, ver);
      delivery::BuilderBuild b;
      b.V = delivery::Version;
      b.State = "done";
      b.Manifest = ManifestDigest(m);
      add(assigner::kBuilderBuildsBucket, keyOrEmpty(delivery::BuilderBuildKey(v.modules[m], fp)), encode(b));
      delivery::ControllerGrant g;
      g.V = delivery::Version;
      add("vorl-controller_grants", keyOrEmpty(delivery::ControllerGrantKey(v.modules[m], fp)), encode(g));
    }
  }

  for (size_t n = 0; n < kNodes; ++n) {
    delivery::Presence p;
    p.V = delivery::Version;
    p.Online = true;
    add(assigner::kPresenceBucket, v.nodes[n], encode(p));
    delivery::ComposedDigest own;
    own.V = delivery::Version;
    own.Digest = "sha256:" + hex(seedOf(5, n), 4);
    own.Judgement = std::string(delivery::JudgedNeither);
    // This key names the node alone, so the node's own composition sits in the same bucket as
    // those of its modules.
    add(assigner::kComposedBucket, keyOrEmpty(delivery::HaveNodeKey(v.nodes[n])), encode(own));
  }

  for (size_t m = 0; m < kModules; ++m) {
    for (size_t n : on[m]) {
      const std::string& node = v.nodes[n];
      const std::string& module = v.modules[m];
      Assignment a;
      a.Node = node;
      a.Module = module;
      a.Build = module + ".build." + std::to_string(kTrunkVersion);
      add(assigner::kAssignmentsBucket, node + "." + module, encode(a));

      const std::string haveKey = keyOrEmpty(delivery::HaveKey(node, module));
      // Compares last digits: m07 has a history on n0007, n0017 and so on. That is 100 nodes for a
      // module placed everywhere, and 2 of the 20 for the others, since steps of 7 pass through
      // every last digit twice.
      const bool history = n % kHistoryEvery == m % kHistoryEvery;
      // Without a history the loop runs once, for the trunk. With one it runs 0, 1, 2 under the
      // same have key, so the trunk must come last to be the newest value. The composed keys
      // contain the fingerprint, so all three remain.
      for (size_t ver = history ? 0 : kTrunkVersion; ver <= kTrunkVersion; ++ver) {
        add(assigner::kHaveBucket, haveKey, encode(running(n, m, ver)));
        add(assigner::kComposedBucket, keyOrEmpty(delivery::ComposedKey(node, module, Fingerprint(m, ver))),
            composed(n, m, ver));
      }
    }
  }

  // A consumer on every node, in the middle of the node list.
  const size_t node = kNodes / 2, module = kProviders + 2;
  v.changingHave = keyOrEmpty(delivery::HaveKey(v.nodes[node], v.modules[module]));
  for (size_t i = 0; i < 2; ++i) {
    delivery::Have h = running(node, module, kTrunkVersion);
    // Only the detail differs, so writing the two values in turn changes the bytes each time but
    // not the version, phase or health.
    h.Detail = i == 0 ? "serving" : "serving again";
    v.changedValue[i] = encode(h);
  }
  return v;
}

// Keeps the order of the entries, so a have key's older versions are put before its newest.
void SyntheticVorl::Fill(assigner::Mirror& w) const {
  for (const Entry& e : entries) w.Put(e.bucket, e.key, e.value);
}

assigner::Getter SyntheticVorl::ManifestsGetter() const {
  // Captures this, so the SyntheticVorl must outlive the getter and stay where it is. A missing
  // digest fails with ErrNotThere.
  return [this](const assigner::Context&, const std::string& key) -> Result<std::string> {
    auto it = manifests.find(key);
    if (it == manifests.end()) return Fail(assigner::ErrNotThere);
    return it->second;
  };
}

void SyntheticVorl::WarmManifests(assigner::Mirror& w, const assigner::Context& ctx) const {
  const assigner::Getter get = ManifestsGetter();
  // The parsed manifest is dropped; the call is made for what it leaves in the mirror's cache.
  for (size_t m = 0; m < modules.size(); ++m) (void)w.Manifest(ctx, get, ManifestDigest(m));
}

size_t SyntheticVorl::MirroredBytes(const assigner::Mirror& w) const {
  // The wants bucket is named here because no entry belongs to it. The set lets each bucket be
  // read once, however many entries it has.
  std::set<std::string, std::less<>> buckets{std::string(assigner::kWantsBucket)};
  for (const Entry& e : entries) buckets.insert(e.bucket);
  size_t total = 0;
  for (const std::string& bucket : buckets) {
    for (const auto& [key, bytes] : w.Read(bucket)) total += key.size() + bytes->size();
  }
  // Counted from this object and not from the mirror, so the sum is the same whether or not
  // WarmManifests has run.
  for (const auto& [digest, record] : manifests) total += record.size();
  return total;
}

}  // namespace vorl::bench
