// The checks the strict reader makes of a manifest itself, between its calls
// of the check families. Each appends its sentences to the problem list and
// never fails; one entry may raise several problems. The groups are listed
// in the order the reader runs them.
#pragma once

#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// ---- names, offers, claims and contributions (own_checks_names.cc) ------------

// The module's name and its slug are usable names.
void moduleNameProblems(const Manifest& m, Texts& out);
// An offer of the bus protocol is no provision.
void busOfferProblems(const Manifest& m, Texts& out);
// A module that declares a bus account declares nothing such an account is
// not granted.
void busAccountProblems(const Manifest& m, Texts& out);
// A requirement of the bus protocol is no provision.
void busRequirementProblems(const Manifest& m, Texts& out);
// Instances are nothing or "interchangeable".
void instancesProblems(const Manifest& m, Texts& out);
// Each offer: name, identity bound, credential, engine-generic name, scope,
// reach and the module's own name.
void offerProblems(const Manifest& m, Texts& out);
// Each requirement: a usable name, and not the module itself.
void requirementProblems(const Manifest& m, Texts& out);
// Each claim: a usable name and a known scope. Whether every claim passed,
// which the seat checks of claims rely on.
bool claimRuleProblems(const Manifest& m, Texts& out);
// Resources of its own or computed ones; contributions, plain and per local
// name.
void contributionProblems(const Manifest& m, Texts& out);
// Bundles beside a build, an artifact store that builds, served provisions
// it does not provide.
void buildAndServedProblems(const Manifest& m, Texts& out);
// Binds, the computed rule set's place, and listens.
void bindsAndListensProblems(const Manifest& m, Texts& out);

// ---- resources, secrets and paths (own_checks_resources.cc) --------------------

// Guarded ports and the certificate's paths.
void guardAndCertificateProblems(const Manifest& m, Texts& out);
// A module declares no action.
void actionProblems(const Manifest& m, Texts& out);
// What a process replaces.
void replacingProblems(const Manifest& m, Texts& out);
// A module that prepares its state runs a program of its own to do it.
void preparationProblems(const Manifest& m, Texts& out);
// Each container: run-once, schedule and its while-stopped list.
void containerProblems(const Manifest& m, Texts& out);
// Each own secret and secret family.
void ownSecretProblems(const Manifest& m, Texts& out);
// The files that keep a requirement's credential.
void secretFileProblems(const Manifest& m, Texts& out);
// Grants, the operator-sealed secrets' place, and received contributions.
void grantsAndReceivesProblems(const Manifest& m, Texts& out);
// Each access.
void accessProblems(const Manifest& m, Texts& out);
// Each resource has a text id and a text type.
void resourceIdProblems(const Manifest& m, Texts& out);

}  // namespace vorl::sdk::catalogue
