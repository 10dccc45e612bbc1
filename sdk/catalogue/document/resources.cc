/*
 * These helpers look up one member of a resource and read it defensively. The other readers go
 * through memberOf, whose pointer leads into the resource's own map and holds only while that
 * entry stays.
 */
#include "sdk/catalogue/document/resources.h"

#include "platform/fmt/fmt.h"

namespace vorl::sdk::catalogue {

const json::Any* memberOf(const Values& resource, std::string_view name) {
  auto found = resource.find(std::string(name));
  return found == resource.end() ? nullptr : &found->second;
}

std::string_view textOf(const Values& resource, std::string_view name) {
  const json::Any* v = memberOf(resource, name);
  if (v == nullptr || v->Kind() != json::Kind::String) return {};
  return v->AsString();
}

bool isKind(const Values& resource, std::string_view kind) {
  const json::Any* type = memberOf(resource, "type");
  return type != nullptr && type->Kind() == json::Kind::String && type->AsString() == kind;
}

std::string resourceID(const Values& resource) {
  const json::Any* id = memberOf(resource, "id");
  // An "id" of any kind is printed, so a number still gives a usable name.
  if (id == nullptr) return "<nil>";
  return platform::fmt::Sprintf("%v", *id);
}

bool mergeable(const Values& resource) { return !textOf(resource, "merge").empty(); }

}  // namespace vorl::sdk::catalogue
