// What the controller writes about module versions: its composition of a
// module for a node with its judgement of the move (vorl-controller_composed),
// the credentials it granted for a version (vorl-controller_grants), and its
// record of each build it asked for (vorl-controller_builds). Read only: the
// controller writes them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/errors/errors.h"
#include "platform/json/codec.h"
#include "platform/json/time_codec.h"

namespace vorl::sdk::delivery {

// ---- compositions ------------------------------------------------------------

// What a move to a composition does to the module's data.
using Judgement = std::string;
inline constexpr std::string_view JudgedRecreates = "recreates";
inline constexpr std::string_view JudgedMovesData = "moves-data";
inline constexpr std::string_view JudgedNeither = "neither";
inline constexpr std::string_view JudgedCannot = "cannot-judge";
inline constexpr std::string_view JudgedUnchanged = "unchanged";

// The upgrade policies and where a policy may come from, in this order.
inline constexpr std::array<std::string_view, 3> composedPolicies = {"roll", "together", "record"};
inline constexpr std::array<std::string_view, 5> composedPolicyFroms = {"person", "module", "the bus",
                                                                        "irreplaceable data", "default"};

struct ComposedDigest {
  int64_t V = 0;
  // "sha256:" digest of the composition.
  std::string Digest;
  delivery::Judgement Judgement;
  // The digest of the composition the move is judged against.
  std::string Against;
  // Why, in words.
  std::string Words;
  // Only the list of users changed.
  bool UserListOnly = false;
  std::string Policy;
  std::string PolicyFrom;
  std::string PolicyWhy;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("v", &ComposedDigest::V), json::Field("digest", &ComposedDigest::Digest),
                        json::Field("judgement", &ComposedDigest::Judgement),
                        json::Field("against", &ComposedDigest::Against, json::OmitEmpty),
                        json::Field("words", &ComposedDigest::Words, json::OmitEmpty),
                        json::Field("user-list-only", &ComposedDigest::UserListOnly, json::OmitEmpty),
                        json::Field("policy", &ComposedDigest::Policy, json::OmitEmpty),
                        json::Field("policy-from", &ComposedDigest::PolicyFrom, json::OmitEmpty),
                        json::Field("policy-why", &ComposedDigest::PolicyWhy, json::OmitEmpty));
  }

  // The first rule the record breaks.
  Status check() const;

  bool operator==(const ComposedDigest&) const = default;
};

Result<ComposedDigest> DecodeComposedDigest(std::string_view bytes);

// node "." written module part "." fingerprint key part.
Result<std::string> ComposedKey(std::string_view node, std::string_view module, std::string_view fingerprint);

struct ComposedKeyParts {
  std::string node;
  std::string module;       // empty for the node's own composition
  std::string fingerprint;  // the whole fingerprint, "src2:" and the hex
  bool isNode = false;
};
// A composition key of a module version, or node ".node" for the node's own.
Result<ComposedKeyParts> ParseComposedKey(std::string_view key);

// ---- grants --------------------------------------------------------------------

// The credentials issued for a module version, under ControllerGrantKey.
struct ControllerGrant {
  int64_t V = 0;
  // Each node "." module, or beginning with node "." module ".".
  std::vector<std::string> Accounts;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("v", &ControllerGrant::V),
                        json::Field("accounts", &ControllerGrant::Accounts, json::OmitEmpty));
  }

  Status check() const;

  // Whether the grant covers module on node. A grant that names no account
  // covers every node.
  bool NamesNode(std::string_view node, std::string_view module) const;

  bool operator==(const ControllerGrant&) const = default;
};

Result<ControllerGrant> DecodeControllerGrant(std::string_view bytes);

// ---- builds ----------------------------------------------------------------------

// The inputs a build was made from. Its keys are the field names as they
// stand, and every one is written.
struct SourceInputs {
  std::string Module;
  std::string Tree;
  std::vector<std::string> Bases;
  std::map<std::string, std::string> Contexts;
  std::map<std::string, std::string> Toolchains;
  std::string Unpinned;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("Module", &SourceInputs::Module), json::Field("Tree", &SourceInputs::Tree),
                        json::Field("Bases", &SourceInputs::Bases), json::Field("Contexts", &SourceInputs::Contexts),
                        json::Field("Toolchains", &SourceInputs::Toolchains),
                        json::Field("Unpinned", &SourceInputs::Unpinned));
  }
  bool operator==(const SourceInputs&) const = default;
};

// What a controller build made (apart from the catalogue's artifact).
struct Artifact {
  std::string Name;
  std::string Kind;
  std::string Reference;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("name", &Artifact::Name), json::Field("kind", &Artifact::Kind),
                        json::Field("reference", &Artifact::Reference));
  }
  bool operator==(const Artifact&) const = default;
};

// The controller's record of a build, under BuildKey. It carries no "v" and
// has no check: it is read with a plain json::Unmarshal.
struct BuildRecord {
  std::string ID;
  std::string State;
  std::string Failed;
  std::string Repository;
  std::string Ref;
  std::string Module;
  std::string Path;
  std::string Commit;
  platform::clock::Time At;
  std::string SourceFingerprint;
  std::optional<delivery::SourceInputs> SourceInputs;
  std::vector<Artifact> Made;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("id", &BuildRecord::ID), json::Field("state", &BuildRecord::State, json::OmitEmpty),
                        json::Field("failed", &BuildRecord::Failed, json::OmitEmpty),
                        json::Field("repository", &BuildRecord::Repository),
                        json::Field("ref", &BuildRecord::Ref, json::OmitEmpty),
                        json::Field("module", &BuildRecord::Module, json::OmitEmpty),
                        json::Field("path", &BuildRecord::Path, json::OmitEmpty),
                        json::Field("commit", &BuildRecord::Commit, json::OmitEmpty),
                        json::Field("at", &BuildRecord::At, json::OmitEmpty),
                        json::Field("source-fingerprint", &BuildRecord::SourceFingerprint, json::OmitEmpty),
                        json::Field("source-inputs", &BuildRecord::SourceInputs, json::OmitEmpty),
                        json::Field("made", &BuildRecord::Made, json::OmitEmpty));
  }

  // Whether this is a finished build of the trunk: no state, no failure,
  // its source inputs known, and built from main or from no named ref.
  bool IsTrunkBuild() const;

  bool operator==(const BuildRecord&) const = default;
};

}  // namespace vorl::sdk::delivery
