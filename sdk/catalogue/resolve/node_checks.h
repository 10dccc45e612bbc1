// The checks of the modules placed on one node taken together: the
// machine's capabilities, the seat claims it may hold beside the rest of
// the vorl and the holders on record, and machine resources two modules
// both declare. Every fault is a sentence; nothing here fails.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/catalogue/machine/resolution.h"
#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

using PlacedModules = std::span<const std::shared_ptr<const Manifest>>;

// The capabilities m's resources imply: "container-groups" for a container
// with groups.
Texts impliedCapabilities(const Manifest& m);
// The declared, then the implied capabilities of m that the node lacks.
Texts missingCapabilities(const Manifest& m, const Node& node);
Texts checkCapabilities(PlacedModules modules, const Node& node);
std::string WrongMachine(std::string_view module, std::string_view capability, std::string_view node);

// The key a claim is counted under: its canonical seat, then "/" and the
// kind when it has one.
std::string heldKey(std::string_view claim, std::string_view kind);

// The claims placed elsewhere and the holders on record, looked up by key
// and scope. Build it once for a World and keep it beside it.
class ClaimIndex {
 public:
  ClaimIndex(const std::vector<Held>& elsewhere, const std::vector<Held>& holdings);

  // The claims elsewhere under (heldKey, scope), in their order.
  const std::vector<const Held*>& Elsewhere(std::string_view key, std::string_view scope) const;
  // The holdings whose canonical seat is that seat at the scope, in their
  // order.
  const std::vector<const Held*>& Holdings(std::string_view seat, std::string_view scope) const;

 private:
  using Index = std::map<std::pair<std::string, std::string>, std::vector<const Held*>, std::less<>>;
  static const std::vector<const Held*>& in(const Index& index, std::string_view key, std::string_view scope);
  Index elsewhere_;
  Index holdings_;
};

struct CheckedClaims {
  // In placing order.
  std::vector<Held> Placed;
  Texts Problems;
};

CheckedClaims checkClaims(PlacedModules modules, const Node& node, const std::vector<Held>& elsewhere,
                          const std::vector<Held>& holdings);
CheckedClaims checkClaims(PlacedModules modules, const Node& node, const ClaimIndex& index);

Texts checkResources(PlacedModules modules);

}  // namespace vorl::sdk::catalogue
