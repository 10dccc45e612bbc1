// The decoded views over the mirror. Each takes the raw values under the
// mirror's lock (Mirror::Read and friends), decodes outside it and gives
// fresh maps the caller owns; a record that does not decode, or whose key
// does not parse, is left out.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/vorl-delivery-assigner/mirror.h"
#include "internal/assign/composition.h"
#include "internal/assign/module.h"
#include "sdk/catalogue/model/manifest.h"
#include "sdk/delivery/ask_records.h"
#include "sdk/delivery/candidate.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/module.h"
#include "sdk/delivery/want.h"

namespace vorl::assigner {

// Module to the indexer's record of it.
ByName<sdk::delivery::Module> Trunk(const Mirror& w);
// Module to (node to the want the assigner wrote).
ByName<ByName<sdk::delivery::Want>> WantsOf(const Mirror& w);
// Online, Haves and Providers; `manifests` by module, `assigned` node to its
// open modules.
assign::Nodes NodesView(const Mirror& w, const ByName<std::shared_ptr<const sdk::catalogue::Manifest>>& manifests,
                        const ByName<std::vector<std::string>>& assigned);
// Whether the builder's build of that version is done.
bool Built(const Mirror& w, std::string_view module, std::string_view fingerprint);
// The controller's composition of that version on the node, when there and
// good.
std::pair<sdk::delivery::ComposedDigest, bool> Composed(const Mirror& w, std::string_view node, std::string_view module,
                                                        std::string_view fingerprint);
// The same, read by the composition's key.
std::optional<sdk::delivery::ComposedDigest> ComposedAt(const Mirror& w, std::string_view key);
// Node to the controller's composition of the node itself.
ByName<sdk::delivery::ComposedDigest> NodeComposed(const Mirror& w);
// The teller's answer under the ask key, when there and good.
std::pair<sdk::delivery::Answer, bool> AnswerOf(const Mirror& w, std::string_view askKey);
// The distinct 40-character commits of the open assignments' builds of the
// module, sorted; `builds` reads the controller's builds bucket.
std::vector<std::string> RunningCommits(const Mirror& w, const Context& ctx, const Getter& builds,
                                        std::string_view module);
// The trunk as the composition verdict reads it: the open assignments, and
// each trunk module's manifest by digest; `manifests` reads the indexer's
// manifests bucket.
assign::Vorl VorlView(Mirror& w, const Context& ctx, const Getter& manifests);
// The change group of a merge candidate over `trunk`, and the words it waits
// with; while those are not empty the change is not to be used.
std::pair<assign::Change, std::string> ChangeView(Mirror& w, const Context& ctx, const Getter& manifests,
                                                  const ByName<sdk::delivery::Module>& trunk,
                                                  const sdk::delivery::Candidate& candidate);

}  // namespace vorl::assigner
