/*
 * Lays a layer's placement over its settings, and puts a module's declared defaults in front of
 * the given layers.
 */
#include "sdk/catalogue/machine/layer.h"

namespace vorl::sdk::catalogue {

Values Layer::Whole() const {
  // The type needs its namespace here, because inside Layer the name Values means the member.
  catalogue::Values whole = Values;
  for (const auto& [key, value] : Placement) whole[key] = value;
  return whole;
}

std::optional<Layer> Defaults(const Manifest& m) {
  Layer layer{.From = "default", .Default = true};
  for (const auto& [key, declared] : m.Settings) {
    // A null default counts as none.
    if (!declared.Default.IsNull()) layer.Values.AppendLast(key).second = declared.Default;
  }
  if (layer.Values.empty()) return std::nullopt;
  return layer;
}

std::vector<Layer> WithDefaults(const Manifest& m, const std::vector<Layer>& layers) {
  std::optional<Layer> defaults = Defaults(m);
  if (!defaults) return layers;
  std::vector<Layer> out;
  out.reserve(layers.size() + 1);
  out.push_back(std::move(*defaults));
  out.insert(out.end(), layers.begin(), layers.end());
  return out;
}

}  // namespace vorl::sdk::catalogue
