// What a provider serves, made true for the node it runs on: its "port"
// moved to the machine port it is given there, and the own names it gets
// through its contributions (a public name under the node's public domain,
// an internal name under the private-network name of whoever serves the
// requirement) composed and filled into "${bound:…}" placeholders. The
// Resolution methods that compose them are declared in resolution.h.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "sdk/catalogue/machine/exposure.h"
#include "sdk/catalogue/machine/resolution.h"

namespace vorl::sdk::catalogue {

// A copy of what the module serves for the provision, its "port" (or, with
// none and a single listen, that listen's port) moved by ports.
Values ServedOn(const Manifest& m, std::string_view provision, const Ports& ports);

// The requirements the module contributes to, in either shape, each once,
// sorted bytewise.
Texts requirementsContributedTo(const Manifest& m);

// Writes a contribution's "name" and "internal-name" from its endpoint's
// label under the public and internal domains, as far as its port reaches;
// a contribution that states its own "name" gets neither. A null values is
// left alone.
void composeName(Values* values, std::string_view publicDomain, std::string_view internalDomain,
                 const std::map<int64_t, std::string>& reaches, const EndpointPorts& ports,
                 const std::map<std::string, Endpoint, std::less<>>& blocks);

bool WantsPublicName(std::string_view reach);
bool WantsInternalName(std::string_view reach);

// Own names flattened into facts: "name" and "internal-name", and for each
// local name those facts behind "-" and the local name.
using OwnNameFacts = std::map<std::string, std::string, std::less<>>;
void withOwnNames(OwnNameFacts& values, const Values& own);

}  // namespace vorl::sdk::catalogue
