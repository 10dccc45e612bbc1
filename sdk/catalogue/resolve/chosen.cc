/*
 * Narrows providers to those a choice of node and module allows, and collects the names that
 * sentences print. Filtering and naming build new lists and leave their inputs as they were.
 */
#include "sdk/catalogue/resolve/chosen.h"

#include <algorithm>

#include "sdk/catalogue/document/offers.h"

namespace vorl::sdk::catalogue {

bool matches(const Chosen& chosen, const Provider& p) {
  // An empty Module matches any module on the node, and also a provider without one.
  return p.Node == chosen.Node && (chosen.Module.empty() || p.Module == chosen.Module);
}

std::vector<Provider> among(const Chosen& chosen, const std::vector<Provider>& where) {
  std::vector<Provider> out;
  for (const Provider& p : where) {
    if (matches(chosen, p)) out.push_back(p);
  }
  return out;
}

Texts providerNames(const std::vector<Provider>& where) {
  Texts names;
  names.reserve(where.size());
  for (const Provider& p : where) names.push_back(Chosen{p.Node, p.Module}.String());
  std::sort(names.begin(), names.end());
  return names;
}

Texts providersHere(const Shelf& catalogue, const ModuleTest& here, std::string_view want) {
  Texts names;
  for (const auto& [name, manifest] : catalogue) {
    if (!here(name)) continue;
    const Texts offers = Offers(*manifest);
    if (std::find(offers.begin(), offers.end(), want) != offers.end()) names.push_back(name);
  }
  // Nothing sorts here: the names keep the catalogue's iteration order.
  return names;
}

}  // namespace vorl::sdk::catalogue
