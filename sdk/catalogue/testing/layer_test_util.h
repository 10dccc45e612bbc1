// Settings layers written as JSON, for the tests of what a manifest becomes
// on one machine and above.
#pragma once

#include <string>
#include <string_view>

#include "sdk/catalogue/machine/layer.h"
#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {

// A layer from who gives it, its settings and its placement.
inline Layer layerOf(std::string from, std::string_view values, std::string_view placement = "{}") {
  return Layer{.From = std::move(from), .Values = valuesOf(values), .Placement = valuesOf(placement)};
}
// The module's defaults layer with these values.
inline Layer defaultsOf(std::string_view values) {
  return Layer{.From = "default", .Values = valuesOf(values), .Default = true};
}

}  // namespace vorl::sdk::catalogue
