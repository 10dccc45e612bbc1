// A small vorl for the tests of the rules: one module's facts, the nodes'
// facts and the current wants, with setters that read like the situation.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/assign/module.h"
#include "internal/assign/rules.h"
#include "sdk/catalogue/model/manifest.h"

namespace vorl::assign {

inline void PrintTo(const RuleAnswer& a, std::ostream* os) {
  *os << (a.OK ? "ok" : "rule " + std::to_string(a.Rule) + ": " + a.Words);
}
inline void PrintTo(const Holding& h, std::ostream* os) { *os << "rule " << h.Rule << ": " << h.Words; }

}  // namespace vorl::assign

namespace vorl::sdk::delivery {

inline void PrintTo(const Want& w, std::ostream* os) {
  auto bytes = EncodeWant(w);
  *os << (bytes ? *bytes : "unencodable want: " + bytes.error().Text()) << " (v " << w.V << ")";
}

}  // namespace vorl::sdk::delivery

namespace vorl::assign::testing {

inline std::string fpOf(char c) { return "src2:" + std::string(64, c); }
inline std::string digestOf(char c) { return "sha256:" + std::string(64, c); }

// Records built the way the tests need them.
inline delivery::ComposedDigest composedAs(std::string digest, std::string judgement, std::string words = "",
                                           bool userListOnly = false, std::string policy = "") {
  delivery::ComposedDigest d;
  d.V = 1;
  d.Digest = std::move(digest);
  d.Judgement = std::move(judgement);
  d.Words = std::move(words);
  d.UserListOnly = userListOnly;
  d.Policy = std::move(policy);
  return d;
}
inline delivery::Have haveOf(std::string fp, std::string composed, std::string phase, std::string health,
                             std::string detail = "") {
  delivery::Have h;
  h.V = 1;
  h.FP = std::move(fp);
  h.Composed = std::move(composed);
  h.Phase = std::move(phase);
  h.Health = std::move(health);
  h.Detail = std::move(detail);
  return h;
}
inline delivery::Want wantOf(std::string fp, std::string composed, std::string words = "") {
  delivery::Want w;
  w.V = 1;
  w.FP = std::move(fp);
  w.Composed = std::move(composed);
  w.Words = std::move(words);
  return w;
}

inline const std::string FP = fpOf('a');   // the trunk
inline const std::string Old = fpOf('b');  // what nodes ran before
inline const std::string Other = fpOf('e');

// The module "m" on the given nodes, built, granted and composed
// everywhere at every fingerprint, all nodes online, with nothing reported.
struct Vorl {
  Module m;
  Nodes n;
  ByName<delivery::Want> wants;
  ByName<std::string> lastHealthy;
  // node + " " + fingerprint to the controller's composition; a missing key
  // is composed with digestFor(fp), a key mapped to nullopt is not.
  std::shared_ptr<std::map<std::string, std::optional<delivery::ComposedDigest>>> composed =
      std::make_shared<std::map<std::string, std::optional<delivery::ComposedDigest>>>();
  std::shared_ptr<std::set<std::string>> allowed = std::make_shared<std::set<std::string>>();
  catalogue::Manifest manifest;

  explicit Vorl(std::vector<std::string> nodes = {"n1", "n2", "n3"}) {
    m.Name = "m";
    m.FP = FP;
    m.Built = true;
    m.Granted = true;
    m.Nodes = std::move(nodes);
    for (const std::string& node : m.Nodes) n.Online[node] = true;
    auto c = composed;
    m.Composed = [c](std::string_view node, std::string_view fp) -> std::optional<delivery::ComposedDigest> {
      auto it = c->find(std::string(node) + " " + std::string(fp));
      if (it != c->end()) return it->second;
      return composedAs(digestFor(fp), "recreates");
    };
    auto a = allowed;
    m.Allowed = [a](std::string_view node, std::string_view digest) {
      return a->contains(std::string(node) + " " + std::string(digest));
    };
    manifest.Module = "m";
  }

  // The digest of the controller's first composition at a fingerprint.
  static std::string digestFor(std::string_view fp) { return "sha256:" + std::string(64, fp.size() > 5 ? fp[5] : '0'); }

  Vorl& have(const std::string& node, const std::string& fp, std::string phase = "running", std::string health = "ok",
             std::string module = "m") {
    n.Haves[node][module] = haveOf(fp, digestFor(fp), std::move(phase), std::move(health));
    return *this;
  }
  Vorl& want(const std::string& node, const std::string& fp, std::string words = "") {
    wants[node] = wantOf(fp, digestFor(fp), std::move(words));
    return *this;
  }
  Vorl& compose(const std::string& node, const std::string& fp, std::optional<delivery::ComposedDigest> d) {
    (*composed)[node + " " + fp] = std::move(d);
    return *this;
  }
  Vorl& offline(const std::string& node) {
    n.Online[node] = false;
    return *this;
  }
  // Sets the manifest the module is read with; call after changing it.
  Module& module() {
    m.Manifest = std::make_shared<const catalogue::Manifest>(manifest);
    return m;
  }
};

}  // namespace vorl::assign::testing
