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

#include <string>
#include <string_view>

#include "sdk/catalogue/manifest.h"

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

// A credential the module's software issues, answered by one of its tools.
struct IssuedCredential {
  std::string Tool;
  bool Found = false;
  bool operator==(const IssuedCredential&) const = default;
};

// The first offer of the name whose credential is issued by "software" and
// names a tool.
IssuedCredential IssuedCredentialOf(const Manifest& m, std::string_view provision);
// The tool IssuedCredentialOf finds; empty when none.
std::string CredentialToolOf(const Manifest& m, std::string_view provision);
// Whether some offer of the name has a credential issued "outside".
bool IssuedOutsideOf(const Manifest& m, std::string_view provision);

// A credential every consumer shares: one of the module's own secrets.
struct SharedCredential {
  std::string OwnSecret;
  bool Found = false;
  bool operator==(const SharedCredential&) const = default;
};

// The first offer of the name whose credential names an own secret.
SharedCredential SharedCredentialOf(const Manifest& m, std::string_view provision);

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

// A module of a shelf.
struct ShelfModule {
  std::string Module;
  bool Found = false;
  bool operator==(const ShelfModule&) const = default;
};

// The bytewise smallest shelf name (the shelf's key, not the manifest's own
// module name) of the modules that issue the provision outside.
ShelfModule OffersIssuedOutside(const Shelf& shelf, std::string_view provision);

}  // namespace vorl::sdk::catalogue
