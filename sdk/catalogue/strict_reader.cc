/*
 * Turns a manifest's text into a Manifest or one refusal. Both entry points parse the first JSON
 * value and hand its root to judged, differing in where the predefined list comes from. judged
 * decodes, attaches that list and has manifestProblems run the step table, one StrictRun carrying
 * the manifest, the growing problem list and the claims flag from step to step. A decoding failure
 * ends the reading before the checks, while their problems are gathered and refused together.
 */
#include "sdk/catalogue/strict_reader.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "platform/fmt/fmt.h"
#include "platform/json/value.h"
#include "sdk/catalogue/checks/config_checks.h"
#include "sdk/catalogue/checks/families.h"
#include "sdk/catalogue/checks/optional_requirements.h"
#include "sdk/catalogue/checks/settings_checks.h"
#include "sdk/catalogue/document/document.h"
#include "sdk/catalogue/document/policies.h"
#include "sdk/catalogue/document/predefined.h"
#include "sdk/catalogue/document/settings_form.h"
#include "sdk/catalogue/document/unknown_fields.h"
#include "sdk/catalogue/own_checks.h"
#include "sdk/catalogue/seats/placement.h"
#include "sdk/catalogue/seats/seat_claims.h"
#include "sdk/catalogue/seats/seat_contributions.h"

namespace vorl::sdk::catalogue {

namespace {

void add(StrictRun& r, Texts found) {
  if (r.problems.empty()) {
    r.problems = std::move(found);
    return;
  }
  r.problems.insert(r.problems.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

// A step of the reader's own checks.
template <void (*Check)(const Manifest&, Texts&)>
void own(StrictRun& r) {
  Check(r.m, r.problems);
}

// A step of one or more families, run in the order given.
template <Texts (*... Family)(const Manifest&)>
void families(StrictRun& r) {
  (add(r, Family(r.m)), ...);
}

// A manifest is judged by one form's rules: when it declares config, the two settings-form checks
// are skipped, and a mixture of forms is left to MixedFormProblems after the steps.
void settingsStep(StrictRun& r) {
  if (DeclaresConfig(r.m)) {
    add(r, ConfigProblems(r.m));
    return;
  }
  add(r, SettingProblems(r.m));
  add(r, TypedSettingProblems(r.m));
}

// claimRuleProblems returns whether the claims are well formed, besides appending its problems;
// the flag is its negation. Step 17 reads the flag, so this step must stay ahead of it.
void claimRulesStep(StrictRun& r) { r.claimsIllFormed = !claimRuleProblems(r.m, r.problems); }

void claimSeatsStep(StrictRun& r) {
  if (!r.claimsIllFormed) add(r, claimProblems(r.m));
}

void buildStep(StrictRun& r) { add(r, buildProblems(r.m.Build, r.m.Module)); }

// Each row holds a plain function pointer, so whatever passes between steps travels in StrictRun.
// The number of a new row must be above that of the row before it.
constexpr StrictStep kSteps[] = {
    {5, "module name and slug", own<moduleNameProblems>},
    {6, "offers of the bus protocol", own<busOfferProblems>},
    {7, "the bus account", own<busAccountProblems>},
    {8, "requirements of the bus protocol", own<busRequirementProblems>},
    {9, "instances", own<instancesProblems>},
    {10, "offer rules", own<offerProblems>},
    {11, "requirement rules", own<requirementProblems>},
    {12, "events, state, logs, streams and work queues",
     families<EventProblems, StateProblems, LogProblems, StreamProblems, WorkQueueStreamProblems>},
    {13, "settings", settingsStep},
    {14, "optional requirements", families<OptionalProblems>},
    {15, "taken settings", families<TakenSettingsProblems>},
    {16, "claim rules", claimRulesStep},
    {17, "claims against the seats", claimSeatsStep},
    {18, "declared seats and the account it runs as", families<declaredSeatProblems, RunsAsProblems>},
    {19, "process buses", families<ProcessBusProblems>},
    {20, "holders of the node's reads and files", families<ReadsHolderProblems, FilesHolderProblems>},
    {21, "computed resources and contributions", own<contributionProblems>},
    {22, "the build", buildStep},
    {23, "templates, moved modules, collections and bundles",
     families<templateProblems, movedProblems, collectionProblems, undeliveredBundles>},
    {24, "bundles, the artifact store and served provisions", own<buildAndServedProblems>},
    {25, "served values", families<CheckServes>},
    {26, "binds, filtering and listens", own<bindsAndListensProblems>},
    {27, "invokes, waits and replaced commands", families<invokeProblems, waitProblems, replacesProblems>},
    {28, "settings in units, owners and groups",
     families<UnitSettingProblems, OwnerSettingProblems, GroupSettingProblems>},
    {29, "endpoint names and routes", families<endpointNameProblems, RouteProblems>},
    {30, "guards and the certificate", own<guardAndCertificateProblems>},
    {31, "action resources", own<actionProblems>},
    {32, "replacing resources", own<replacingProblems>},
    {33, "preparation", own<preparationProblems>},
    {34, "containers", own<containerProblems>},
    {35, "own secrets", own<ownSecretProblems>},
    {36, "secret files", own<secretFileProblems>},
    {37, "grants, keeps and receives", own<grantsAndReceivesProblems>},
    {38, "accesses", own<accessProblems>},
    {39, "mounts, directory and access references, resolved paths",
     families<undeclaredMounts, unknownDirRefs, unknownAccessRefs, resolvedPathProblems>},
    {40, "jails, environment, shell and placeholders",
     families<jailProblems, environmentProblems, shellProblems, contributionPlaceholderProblems>},
    {41, "contributions to seats and placements", families<seatContributionProblems, placementProblems>},
    {42, "data", families<dataProblems>},
    {43, "upgrade and unhealthy policies", families<upgradeProblems, unhealthyProblems>},
    {44, "resource ids and types", own<resourceIdProblems>},
    {45, "zone", families<zoneProblems>},
    {46, "health and busy", families<healthProblems, busyProblems>},
};

// The refusal of a text that does not decode, wrapping the decoding error.
Error notAManifest(const Error& decodeErr) {
  // A renamed key gets its own wording; "needs", for instance, is answered with "own-secrets". For
  // other decoding errors the result is empty and the general sentence is used.
  if (std::optional<Error> renamed = renamedKeyRefusal(decodeErr)) return *std::move(renamed);
  return platform::fmt::Errorf("this is not a module manifest: %w", decodeErr);
}

// Judges the first JSON value of a manifest's text.
Result<Manifest> judged(const json::Value& root, std::shared_ptr<const PredefinedList> predefined) {
  Manifest m;
  // The manifest's own reader only notes an unknown key; here it fails.
  if (Status st = readManifestValue(root, m); !st) return Fail(notAManifest(st.error()));
  // An unknown key becomes the cause of the refusal and ends the reading, so a bad module name
  // beside it goes unreported.
  if (!m.unknown.empty()) return Fail(notAManifest(Error(m.unknown)));
  // Attached before the checks run, so they judge the manifest with the same list the caller gets
  // back.
  m.predefined = std::move(predefined);
  Texts problems = manifestProblems(m);
  if (problems.empty()) return m;
  // std::string compares bytes as unsigned values, so capitals come before lower-case letters.
  // Equal problems stay side by side; nothing removes repeats.
  std::sort(problems.begin(), problems.end());
  constexpr std::string_view kBetween = "\n  - ";
  std::string text = "this manifest cannot be used:";
  // The final length is summed first so the text can be allocated once: the heading is 29 bytes
  // and each problem adds 5 for the separator, so problems of 10 and 20 bytes give 29 + 15 + 25 =
  // 69.
  size_t size = text.size();
  for (const std::string& p : problems) size += kBetween.size() + p.size();
  text.reserve(size);
  for (const std::string& p : problems) {
    text += kBetween;
    text += p;
  }
  return Fail(std::move(text));
}

// Whether nothing but white space follows the document's one value.
bool wholeText(std::string_view raw, const json::Document& doc) {
  // The four characters are JSON's white space. When the value ends where the text ends, the
  // search has nothing to look at and returns npos, which counts as whole.
  return raw.find_first_not_of(" \t\n\r", doc.End()) == std::string_view::npos;
}

}  // namespace

std::span<const StrictStep> strictSteps() { return kSteps; }

Texts manifestProblems(const Manifest& m) {
  StrictRun run{m, {}, false};
  for (const StrictStep& s : kSteps) s.run(run);
  // The rewording must come before the mixed-form problem is added, because that sentence has to
  // name the settings form in its own words.
  if (DeclaresConfig(m)) {
    for (std::string& p : run.problems) p = inConfigWords(p);
    add(run, MixedFormProblems(m));
  }
  // A member of a local object is not moved by a plain return; without std::move the list would be
  // copied.
  return std::move(run.problems);
}

Result<Manifest> parseManifest(std::string_view raw, std::shared_ptr<const PredefinedList> predefined) {
  Result<json::Document> doc = json::ParseFirstView(raw);
  if (!doc) return Fail(notAManifest(doc.error()));
  return judged(doc->Root(), std::move(predefined));
}

Result<Manifest> ParseManifestForInputs(std::string_view raw) {
  std::shared_ptr<const PredefinedList> list = PublishedPredefined();
  Result<json::Document> doc = json::ParseFirstView(raw);
  // A text that does not parse makes an empty fallback list, and the
  // refusal does not depend on it.
  if (!doc) return Fail(notAManifest(doc.error()));
  // A published list wins, and the manifest's own fallbacks are then not read. With none
  // published, an object followed by a stray word gets an empty list, while one followed by a
  // newline still counts as the whole text.
  if (list == nullptr) {
    // The fallbacks are read from the whole text; when the manifest fills
    // it, its one parse serves both readings.
    list = std::make_shared<const PredefinedList>(wholeText(raw, *doc) ? fallbacksIn(doc->Root()) : PredefinedList{});
  }
  return judged(doc->Root(), std::move(list));
}

}  // namespace vorl::sdk::catalogue
