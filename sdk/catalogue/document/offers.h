// What a manifest offers: the names it provides and where, the bound on the
// consumer identities its providers keep, and how the credential that a
// consumer of each provision receives is formed. The resolution and the
// composition planner ask these to decide where a requirement is met.
//
// The offers named P are the entries of Provides whose name is exactly P,
// in their order. Every query is total: when nothing matches it answers
// empty, zero or false. An offer without a credential never satisfies a
// credential test.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// The module's own name and every provided name, sorted bytewise; repeats
// are kept.
Texts Offers(const Manifest& m);

// Every provided name whose scope (At) is the given one, and the module's
// own name too when the scope is "node"; sorted bytewise, repeats kept.
Texts OffersAt(const Manifest& m, std::string_view scope);

// The bound on the consumer identities the provider of a provision keeps:
// that of the first offer of the name stating an identity (false is the
// zero bound); failing that the default bound when the module receives
// contributions to the provision or its served values identify consumers
// by "${consumer:as…}"; otherwise the zero bound.
IdentityBound IdentityBoundOf(const Manifest& m, std::string_view provision);

// The tool that answers the credential of the first offer of the name whose
// credential is issued by "software" and names a tool.
std::optional<std::string> IssuedCredentialOf(const Manifest& m, std::string_view provision);
// The tool IssuedCredentialOf finds; empty when none.
std::string CredentialToolOf(const Manifest& m, std::string_view provision);
// Whether some offer of the name has a credential issued "outside".
bool IssuedOutsideOf(const Manifest& m, std::string_view provision);

// The own secret that every consumer shares, named by the credential of the
// first offer of the name whose credential names one.
std::optional<std::string> SharedCredentialOf(const Manifest& m, std::string_view provision);

// How the first offer of the name forms its credential: "pair" (none stated,
// or nothing that says otherwise), "given" (issued outside, directly or
// through an own secret issued outside), "issued" (by the module's
// software), "shared" (an own secret); empty when the module does not offer
// the provision.
std::string_view CredentialFormOf(const Manifest& m, std::string_view provision);

// The names of the offers whose credential is exactly that own secret,
// sorted bytewise, repeats kept.
Texts ProvisionsSharing(const Manifest& m, std::string_view ownSecret);

// Whether some offer of the name is answered by a helper.
bool AnsweredByHelperFor(const Manifest& m, std::string_view provision);

// The bytewise smallest shelf name (the shelf's key, not the manifest's own
// module name) of the modules that issue the provision outside.
std::optional<std::string> OffersIssuedOutside(const Shelf& shelf, std::string_view provision);

}  // namespace vorl::sdk::catalogue
