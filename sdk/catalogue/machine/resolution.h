// The records that cross the boundary of one node's resolution: what it is
// told of the node and of the rest of the vorl, the plan it returns when
// the node's assignments can be applied, and the refusal when they cannot.
//
// All are plain values. A resolution holds the manifests it places by
// shared pointer, never by copy; the maps inside the records (capabilities,
// served values) are read-only to everyone who holds them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/codec.h"
#include "sdk/catalogue/machine/layer.h"
#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// One machine as the resolution sees it.
struct Node {
  std::string Name{};
  // The site it stands in; empty when it names none.
  std::string Site{};
  // The machine capabilities it has (name to true).
  std::map<std::string, bool> Capabilities{};
  // Its name on the vorl's private network; empty when it is not on it.
  std::string At{};
  std::string PublicDomain{};
  // Carried into the resolution unchanged.
  std::string Account{};
  std::string AccountHome{};
  std::string AgentAccount{};
  std::string AgentAccountHome{};

  bool operator==(const Node&) const = default;
};

// A seat claim placed on a node.
struct Held {
  // The claimed seat as the manifest wrote it (an alias stays an alias).
  std::string Claim{};
  // "node" when the claim names none, else "site" or "vorl".
  std::string Scope{};
  std::string Node{};
  std::string Module{};
  std::string Site{};
  // Empty for an unkinded claim.
  std::string Kind{};

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("Claim", &Held::Claim), json::Field("Scope", &Held::Scope),
                        json::Field("Node", &Held::Node), json::Field("Module", &Held::Module),
                        json::Field("Site", &Held::Site), json::Field("Kind", &Held::Kind));
  }
  bool operator==(const Held&) const = default;
};

// A provider named by node and module: an operator's pin, or a consumer's
// binding on record. An empty module means any module on that node.
struct Chosen {
  std::string Node{};
  std::string Module{};

  // The node alone, or node "/" module when a module is chosen.
  std::string String() const { return Module.empty() ? Node : Node + "/" + Module; }

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("Node", &Chosen::Node), json::Field("Module", &Chosen::Module));
  }
  bool operator==(const Chosen&) const = default;
};

// A provider of a vorl-scoped provision on another node.
struct Provider {
  std::string Node{};
  // That node's name on the private network; empty when it is not on it.
  std::string At{};
  // What it serves for the provision, already settled for that node.
  Values Serves{};
  std::string Module{};
  // One sentence for each served key it had to leave out.
  Texts LeftOut{};

  bool operator==(const Provider&) const = default;
};

// An operator-provided record that meets a requirement by itself.
struct Record {
  std::string Name{};
  Values Serves{};

  bool operator==(const Record&) const = default;
};

// What the resolution of one node knows of the rest of the vorl.
struct World {
  // Seat claims already placed on other nodes.
  std::vector<catalogue::Held> Held{};
  // The holders on record (the operator command `seat`).
  std::vector<catalogue::Held> Holdings{};
  // Provision to its providers on other nodes, ordered by node.
  std::map<std::string, std::vector<Provider>, std::less<>> Offered{};
  // Provision to the operator's pin for this node.
  std::map<std::string, Chosen, std::less<>> Pinned{};
  // Consumer module, then provision, to the provider it was bound to.
  std::map<std::string, std::map<std::string, Chosen, std::less<>>, std::less<>> Bound{};
  // Requirement to the records that can meet it.
  std::map<std::string, std::vector<Record>, std::less<>> Licences{};
  // Module, then requirement, to the record the operator told it to use.
  std::map<std::string, std::map<std::string, Record, std::less<>>, std::less<>> Using{};
  // Lenient mode: nothing is taken from other nodes.
  bool Unchecked = false;
};

// One provision one consumer needs, and where it comes from.
struct Needed {
  std::string Name{};
  // The providing node, or the record's name when a record meets it.
  std::string From{};
  // Where the consumer reaches the provider; empty for a record.
  std::string At{};
  Values Serves{};
  bool ByRecord = false;
  // The credential as sealed for the consumer, or a word saying it is
  // foreseen.
  std::string Sealed{};
  // The consumer module.
  std::string For{};
  // The consumer's local name of the secret file carrying the credential.
  std::string Local{};
  // The provider's own secret shared with its consumers as the credential.
  std::string SharedOwn{};
  // "given", "issued", "shared", "pair", or empty when the provider's
  // manifest is not at hand.
  std::string CredentialForm{};
  std::string CredentialTool{};
  bool Manager = false;
  Texts LeftOut{};
  // The providing module; empty for a record.
  std::string Module{};
  // The provider keeps this consumer's data: the binding must not move
  // silently.
  bool KeepsData = false;
  IdentityBound Identity{};
  bool IssuedToHolder = false;
  bool ProviderMoved = false;

  bool operator==(const Needed&) const = default;
};

// An assigned module the node cannot host, with the capabilities it lacks.
struct Unhostable {
  std::string Module{};
  Texts Missing{};

  bool operator==(const Unhostable&) const = default;
};

// An optional requirement left unbound on the node.
struct Absent {
  std::string Consumer{};
  std::string Requirement{};

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("consumer", &Absent::Consumer), json::Field("requirement", &Absent::Requirement));
  }
  bool operator==(const Absent&) const = default;
};

// A node seat a module depends on that nothing on its node holds, with the
// catalogue modules that could hold it.
struct Unheld {
  std::string Node{};
  std::string Module{};
  std::string Seat{};
  Texts Holders{};

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("node", &Unheld::Node), json::Field("module", &Unheld::Module),
                        json::Field("seat", &Unheld::Seat), json::Field("holders", &Unheld::Holders));
  }
  bool operator==(const Unheld&) const = default;
};

// A consumer kept on the provider that holds its data.
struct KeptBinding {
  std::string Machine{};
  std::string Consumer{};
  std::string Provision{};
  // The provider on record, and the one the resolution would have chosen.
  Chosen Bound{};
  Chosen Would{};

  bool operator==(const KeptBinding&) const = default;
};

// One module assigned to one node.
struct Assignment {
  std::string Node{};
  std::shared_ptr<const catalogue::Manifest> Manifest{};
};

// What a module serves once its own names are filled in, and one sentence
// per served key it had to leave out.
struct ServedNames {
  Values Serves{};
  Texts LeftOut{};
};

// The plan of one node. A refused resolution is the zero value.
struct Resolution {
  std::string Node{};
  // The node's private-network name.
  std::string At{};
  std::string PublicDomain{};
  std::string Account{};
  std::string AccountHome{};
  std::string AgentAccount{};
  std::string AgentAccountHome{};
  std::map<std::string, bool> Capabilities{};
  // The modules that run on the node, providers before their consumers.
  std::vector<std::shared_ptr<const Manifest>> Modules{};
  // Why each module and requirement is there.
  std::map<std::string, std::string, std::less<>> Because{};
  std::vector<Held> Claims{};
  std::vector<Needed> Needs{};
  std::vector<catalogue::Unhostable> Unhostable{};
  std::vector<catalogue::Unheld> Unheld{};
  std::vector<KeptBinding> Kept{};
  // Sorted by consumer, then requirement.
  std::vector<catalogue::Absent> Absent{};

  // The module's served values for a provision with its own names filled
  // in ("${bound:<requirement>:<fact>}"); a served key whose name cannot be
  // filled is left out with a sentence. Values with no such placeholder
  // come back as given. Fails only when a contribution cannot be composed.
  Result<ServedNames> ServedOwnNames(const Manifest& m, std::string_view provision, Values serves,
                                     const std::vector<Layer>& layers) const;
  // The names a module gets through its contributions to one requirement:
  // "name" and "internal-name" of its single block, and "names": local name
  // to those of each block by local name that yields one.
  Result<Values> ownNames(const Manifest& m, std::string_view to, const std::vector<Layer>& layers) const;
  // One contribution's values with the layers laid over its own keys, its
  // setting placeholders filled and its names composed on this node; what
  // names the contribution in the error.
  Result<Values> composed(const Manifest& m, std::string_view to, const Values& raw, const std::vector<Layer>& layers,
                          std::string_view what) const;
};

// The error of a resolution that cannot be applied, carried as the payload
// of its error: every problem found, sorted bytewise.
struct Refusal : platform::errors::Payload {
  Texts Problems{};

  // "these assignments cannot be applied:" and one "\n  - " line per
  // problem.
  std::string Text() const;
};

// The error refusing a node's assignments with these problems (sorted
// here); its Refusal is found with Find<Refusal>() through any wrapping.
Error Refuse(Texts problems);

}  // namespace vorl::sdk::catalogue
