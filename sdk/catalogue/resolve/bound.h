// Binding continuity: a consumer bound on record to a provider that keeps
// its data stays there, or the resolution refuses with the operator's two
// ways out; a pin of the provision lets the binding move.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "sdk/catalogue/resolve/chosen.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

struct KeptNeeds {
  // The needs to use in place of those given.
  std::vector<Needed> Needs{};
  std::vector<KeptBinding> Kept{};
  // One sentence per (consumer, provision) that could not be kept.
  Texts Problems{};
};

// Goes over the needs of the data-keeping provisions in keeps (provision
// names): each is marked KeepsData and then passed on as chosen, returned
// to its bound provider, or dropped with a sentence.
KeptNeeds keepBound(const std::vector<Needed>& needs, const Shelf& catalogue, const Node& node, const World& world,
                    const WordSet& keeps, const ModuleTest& here);

// The need served by the bound provider in place of the given one, or why
// it cannot be, in words that stand inside keepBound's sentence.
std::expected<Needed, std::string> boundNeed(const Needed& need, const Chosen& bound, const Shelf& catalogue,
                                             const Node& node, const World& world, const ModuleTest& here);

}  // namespace vorl::sdk::catalogue
