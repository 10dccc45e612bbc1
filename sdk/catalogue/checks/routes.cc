#include "platform/fmt/fmt.h"
#include "sdk/catalogue/checks/families.h"
#include "sdk/catalogue/machine/exposure.h"

namespace vorl::sdk::catalogue {

namespace {

// A block's "endpoint" names an endpoint only as a non-blank text; any
// other form is no concern of this check.
void checkRouteBlock(const Manifest& m, std::string_view where, const Values& block, Texts& out) {
  auto endpoint = block.find("endpoint");
  if (endpoint == block.end() || endpoint->second.Kind() != json::Kind::String) return;
  const std::string& name = endpoint->second.AsString();
  if (platform::fmt::TrimSpace(name).empty() || EndpointPort(m, name).has_value()) return;
  out.push_back(
      platform::fmt::Sprintf("%s routes %s to the endpoint %q, which it does not declare", m.Module, where, name));
}

}  // namespace

Texts RouteProblems(const Manifest& m) {
  Texts out;
  if (auto single = m.Contributes.find("route"); single != m.Contributes.end()) {
    checkRouteBlock(m, "a name", single->second, out);
  }
  if (auto many = m.ContributesMany.find("route"); many != m.ContributesMany.end()) {
    for (const auto& [local, block] : many->second) checkRouteBlock(m, local, block, out);
  }
  return out;
}

}  // namespace vorl::sdk::catalogue
