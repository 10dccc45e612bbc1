// A settings layer of one module's assignment on one node, and the module's
// own layer of declared defaults that goes in front of the others.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

struct Layer {
  // Who gives the layer; it starts the sentences that refuse it. The
  // defaults layer is "default", the layer of the whole vorl "the vorl".
  std::string From{};
  // Setting key to value.
  catalogue::Values Values{};
  // The layer of the module's declared defaults.
  bool Default = false;
  // The placement values (expose, reach, ports, endpoints and the like),
  // kept apart from the settings.
  catalogue::Values Placement{};

  // The values and then the placement entries in one new object, a
  // placement entry replacing a value of the same key.
  catalogue::Values Whole() const;

  bool operator==(const Layer&) const = default;
};

// The module's defaults layer: "default", every declared setting that has
// a default, marked Default; none when no setting declares a default.
std::optional<Layer> Defaults(const Manifest& m);

// The module's defaults layer in front of the given layers when it has one,
// else the layers alone. It does not look whether the layers already begin
// with a defaults layer.
std::vector<Layer> WithDefaults(const Manifest& m, const std::vector<Layer>& layers);

}  // namespace vorl::sdk::catalogue
