// What the want rules read and give back: one module's facts for one
// computation, the machines' facts shared by every module of a pass, and
// the outcome of deciding a module's wants.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/have.h"
#include "sdk/delivery/put.h"
#include "sdk/delivery/want.h"

// Only pointed to and referred to here: a file that reads a manifest
// includes its header.
namespace vorl::sdk::catalogue {
struct Manifest;
}  // namespace vorl::sdk::catalogue

namespace vorl::assign {

namespace delivery = sdk::delivery;
namespace catalogue = sdk::catalogue;

// Maps keyed by node, module or provision, looked up without copying a key.
template <class V>
using ByName = std::map<std::string, V, std::less<>>;

// One module's facts for one computation. A function left empty is absent,
// and reads as false (or as "no composition") wherever the rules ask it.
struct Module {
  std::string Name;
  // The trunk's new-form fingerprint; empty when the module has none, and
  // then no node's want is decided.
  std::string FP;
  // The builder's build of the module at FP is done.
  bool Built = false;
  // FP is held: a held record exists and the operator has not released it.
  bool Held = false;
  // The controller issued a credential record for the module at FP.
  bool Granted = false;
  // Whether a credential record exists at another fingerprint.
  std::function<bool(std::string_view fingerprint)> GrantedAt;
  // Whether the credential at FP covers a node; absent, it covers every node.
  std::function<bool(std::string_view node)> GrantedOn;
  // The manifest at FP, shared with the pass's cache and never changed;
  // null reads as an empty manifest.
  std::shared_ptr<const catalogue::Manifest> Manifest;
  // The nodes the module is assigned to, in no meaningful order.
  std::vector<std::string> Nodes;
  // The controller's composition of the module for a node at a fingerprint.
  std::function<std::optional<delivery::ComposedDigest>(std::string_view node, std::string_view fingerprint)> Composed;
  // Whether the operator said yes to the record ask of a composition on a node.
  std::function<bool(std::string_view node, std::string_view digest)> Allowed;
  // The operator answered "release" to the hold ask of FP.
  bool Released = false;
  // Whether the operator answered "restore" to the restore ask of FP on a node.
  std::function<bool(std::string_view node)> Restored;
  // The operator answered "keep" to the hold ask of FP.
  bool Kept = false;
  // The time of the pass.
  platform::clock::Time Now;
  // The module's puts, by node.
  ByName<delivery::Put> Puts;

  // The manifest, or an empty one when none was given.
  const catalogue::Manifest& manifest() const;
};

// The machines' facts, shared by every module of one pass.
struct Nodes {
  // Whether the watchman reports a node online; a missing node is offline.
  ByName<bool> Online;
  // What each node's engine reports of each module: node, then module.
  ByName<ByName<delivery::Have>> Haves;
  // For each name some manifest offers: the modules offering it and the
  // nodes each of them is assigned to.
  ByName<ByName<std::vector<std::string>>> Providers;
};

// The rule that holds a node's want back, and why.
struct Holding {
  int64_t Rule = 0;
  std::string Words;
  bool operator==(const Holding&) const = default;
};

// A record ask to raise before a node takes a composition.
struct RecordNeed {
  std::string Node;
  std::string Digest;
  delivery::Judgement Judgement;
  std::string Words;  // the controller's words on the composition
  bool operator==(const RecordNeed&) const = default;
};

// What deciding one module's wants gives.
struct Outcome {
  // Only the wants that differ from the current ones: new, changed or removed.
  ByName<delivery::Want> Wants;
  // A hold made by this computation: the node that failed and the words.
  std::optional<delivery::Held> Held;
  // The hold of FP is lifted by this computation.
  bool Lifted = false;
  // Record asks to raise, in the order the nodes were taken.
  std::vector<RecordNeed> Record;
  // Nodes where a data-keeping module is not set back and the operator is asked.
  std::vector<std::string> Restore;
  // Every node whose want is held back, with the rule that holds it.
  ByName<Holding> Rules;
  // Nodes on neither list: assigned, without a live want, reporting the
  // module, and with the first want held back.
  ByName<Holding> Neither;
  bool operator==(const Outcome&) const = default;
};

}  // namespace vorl::assign
