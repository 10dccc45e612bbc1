/*
 * Builds the two subject strings for a module's membership on a node; the direct-read subject
 * embeds the issue subject.
 */
#include "sdk/membership/membership.h"

namespace vorl::sdk::membership {

std::string Subject(const std::string& node, const std::string& module) {
  return "vorl.assignment." + node + "." + module;
}

std::string DirectGetSubject(const std::string& node, const std::string& module) {
  return "$JS.API.DIRECT.GET.ASSIGNMENTS." + Subject(node, module);
}

}  // namespace vorl::sdk::membership
