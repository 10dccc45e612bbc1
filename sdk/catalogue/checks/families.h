// The check families that the strict reader runs over a manifest besides
// its own checks, declared once each, in the order the reader runs them.
// Unless a line says otherwise a family takes the manifest read-only and
// returns one complete sentence per problem (the module's name first), an
// empty list when all is well; it never fails and never stops at the first
// problem.
//
// A family not built yet has a provisional definition in families.cc that
// finds nothing; the change that builds it moves the definition out into
// the file of its concern in this folder (what it shares with the
// resolution goes below, to machine/), so a family defined twice fails to
// link and none is left behind. provisionalFamilies() names those still
// waiting.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// ---- events, state, logs and streams -----------------------------------------

// Emitted and consumed events: local names, patterns, old spellings,
// another module's events.
Texts EventProblems(const Manifest& m);
// Declared state and reads of other modules' state.
Texts StateProblems(const Manifest& m);
// Log names, and the caps of what they keep.
Texts LogProblems(const Manifest& m);
// Stream names, ages, sizes, events, overlaps, grants and work queues.
Texts StreamProblems(const Manifest& m);
// Each work-queue stream is named by the bus queues of exactly one process.
Texts WorkQueueStreamProblems(const Manifest& m);

// ---- settings -------------------------------------------------------------------
// Here the reader runs ConfigProblems (config_checks.h) for a manifest in the
// config form, else SettingProblems (settings_checks.h) and then
// TypedSettingProblems; then OptionalProblems (optional_requirements.h).

// The keys mergeable files take and keep protected; once one mergeable file
// names its keys, every one does.
Texts TakenSettingsProblems(const Manifest& m);

// ---- seats ----------------------------------------------------------------------
// Here the reader runs claimProblems, declaredSeatProblems and RunsAsProblems
// (seat_claims.h), then ProcessBusProblems, then ReadsHolderProblems and
// FilesHolderProblems (seat_claims.h).

// Process resources' bus declarations and accounts.
Texts ProcessBusProblems(const Manifest& m);

// ---- build, templates, moved modules, collections ----------------------------

// The build section; none for an absent build. Each sentence begins with
// the module's name.
Texts buildProblems(const std::optional<Build>& build, std::string_view module);
// The templates directory and the resources' templates.
Texts templateProblems(const Manifest& m);
// A moved module and what its build handed on.
Texts movedProblems(const Manifest& m);
// Collections and the items contributed to them.
Texts collectionProblems(const Manifest& m);
// Bundle artifacts that would never reach a machine.
Texts undeliveredBundles(const Manifest& m);
// The values served to consumers: placeholders, own names, identity bounds.
Texts CheckServes(const Manifest& m);

// ---- tools --------------------------------------------------------------------------

// Each invoke names a tool.
Texts invokeProblems(const Manifest& m);
// Waits: only the node's tools, in shape, none twice.
Texts waitProblems(const Manifest& m);
// Replaced commands: of a listed tool, one short line each, none twice.
Texts replacesProblems(const Manifest& m);

// ---- settings in narrow places ---------------------------------------------------

// A setting in a service's unit stands only as a template's whole instance.
Texts UnitSettingProblems(const Manifest& m);
// A setting in a directory's owner stands only as a whole side of it.
Texts OwnerSettingProblems(const Manifest& m);
// A container's supplementary group is a whole setting or a number.
Texts GroupSettingProblems(const Manifest& m);

// ---- endpoints ----------------------------------------------------------------------

// Names of listens: shape, one port per name.
Texts endpointNameProblems(const Manifest& m);
// Contributions to routes name an endpoint the module listens on.
Texts RouteProblems(const Manifest& m);

// ---- resources one by one -----------------------------------------------------------

// For a manifest that prepares its state, the id of the first container or
// process that runs an artifact of its own and stays up; empty when there is
// none. The reader refuses a preparing manifest when it is empty.
std::string preparationTarget(const Manifest& m);
// A schedule of five cron fields; the error names the faulty field.
Status validateCron(std::string_view schedule);
// The while-stopped list of one container: other containers of this module,
// and only on a container with a schedule.
Texts whileStoppedProblems(const Manifest& m, const Values& container, bool scheduled);
// An own secret's prompt: one short line, no placeholder but {member}, and
// that only in a family's prompt.
Texts ownSecretPromptProblems(const Manifest& m, std::string_view name, std::string_view prompt, bool family);
// An own secret's owner: empty, or a user resource of the module; never root
// or the node's operator.
Texts ownSecretOwnerProblems(const Manifest& m, std::string_view name, std::string_view owner);

// ---- paths and placeholders ---------------------------------------------------------

// Container volumes from an absolute path that no declared path holds.
Texts undeclaredMounts(const Manifest& m);
// Placements and directory references that name no declared directory.
Texts unknownDirRefs(const Manifest& m);
// Access references that name no declared access.
Texts unknownAccessRefs(const Manifest& m);
// Directory and file paths, references filled, that the node's engine
// refuses.
Texts resolvedPathProblems(const Manifest& m);
// Jails, environment and shell code.
Texts jailProblems(const Manifest& m);
Texts environmentProblems(const Manifest& m);
Texts shellProblems(const Manifest& m);
// The placeholders in each resource.
Texts contributionPlaceholderProblems(const Manifest& m);

// ---- contributions to seats ---------------------------------------------------------
// Here the reader runs seatContributionProblems (seat_contributions.h) and
// placementProblems (placement.h).

// ---- data, health and busy ----------------------------------------------------------

// The data section; each sentence begins "<module>'s data: ".
Texts dataProblems(const Manifest& m);
// Resources' health checks and the runtime's health.
Texts healthProblems(const Manifest& m);
// Resources' busy declarations.
Texts busyProblems(const Manifest& m);

// The families above whose definition is still provisional, in run order.
const Texts& provisionalFamilies();

}  // namespace vorl::sdk::catalogue
