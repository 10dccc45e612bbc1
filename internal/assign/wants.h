// The wants of one module: every assigned node's version and composition
// under the rule table, with holds made and lifted, set-backs from a held
// version, adoption of what a node already runs, puts that own their node's
// want, and the wants of nodes the module has left.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/assign/module.h"

namespace vorl::assign {

// Decides the wants of one module. wants are its current wants by node;
// lastHealthy gives, per assigned node, the newest fingerprint other than
// FP that the node ran healthy ("" or missing when none).
Outcome Wants(const Module& m, const Nodes& n, const ByName<delivery::Want>& wants,
              const ByName<std::string>& lastHealthy);
// The same with the last healthy fingerprint asked of a function, node by
// node, and only where a node is set back; an empty function gives none.
using LastHealthyFn = std::function<std::string(std::string_view node)>;
Outcome Wants(const Module& m, const Nodes& n, const ByName<delivery::Want>& wants, const LastHealthyFn& lastHealthy);

// The want a put imposes on its node once it is wanted or holding.
delivery::Want PutWant(const delivery::Put& p);
// Whether the put owns its node's want, and the want it imposes: at
// "wanted" and "holding" it owns it with PutWant; an ended put owns
// nothing; any other step owns the want without imposing one, so the node's
// want is left as it is.
std::pair<std::optional<delivery::Want>, bool> PutOwns(const delivery::Put& p);
// Whether the credential covers the node's account of the module.
bool GrantNamesNode(const delivery::ControllerGrant& g, std::string_view node, std::string_view module);

// At least one node reports the module running or failed, and every such
// node runs FP healthy.
bool allRunHealthy(const Module& m, const Nodes& n);
// Some own data item of the manifest is kept: irreplaceable, valuable or
// rebuildable.
bool keepsData(const catalogue::Manifest& manifest);

// Two wants are the same when every field but the version is equal.
bool sameWant(const delivery::Want& a, const delivery::Want& b);

}  // namespace vorl::assign
