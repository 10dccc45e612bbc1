// How a chosen provider (an operator's pin, a consumer's binding on record)
// meets the providers there are, and the provider names that resolution's
// sentences list.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "sdk/catalogue/machine/resolution.h"

namespace vorl::sdk::catalogue {

// A test on a module name: whether it is chosen or assigned on the node
// being resolved.
using ModuleTest = std::function<bool(std::string_view)>;

// Whether the provider is on the chosen node and, when a module is chosen,
// is that module.
bool matches(const Chosen& chosen, const Provider& p);
// The providers the choice matches, in the order given.
std::vector<Provider> among(const Chosen& chosen, const std::vector<Provider>& where);

// Each provider as node "/" module (node alone without a module), sorted.
Texts providerNames(const std::vector<Provider>& where);
// The catalogue names of the modules here accepts that offer want (as
// their own name or a provided one), sorted.
Texts providersHere(const Shelf& catalogue, const ModuleTest& here, std::string_view want);

}  // namespace vorl::sdk::catalogue
