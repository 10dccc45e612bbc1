// The strict reader: the one place where a module manifest is judged. It
// decodes the manifest's text with unknown keys refused, runs every check
// the vorl makes of a manifest in one fixed order, gathers every problem,
// sorts them bytewise and refuses once with the whole list. It holds no
// lock and starts no task; the tables it consults are built once at start.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "platform/errors/errors.h"
#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// The manifest as read, its predefined list set to the one handed in, or the
// refusal: "this manifest says %q, which is now called %q: %w" or "this is
// not a module manifest: %w" when the text does not decode (the decoding
// error stays reachable as the cause), "this manifest cannot be used:\n  - "
// and the sorted problems when some check found one. Only the first JSON
// value of the text is read.
Result<Manifest> parseManifest(std::string_view raw, std::shared_ptr<const PredefinedList> predefined);

// The reader's entry for a module that reads a manifest for its inputs: the
// strict reader's answer, judged against the published list of predefined
// keys, or, while none is published, against the keys the manifest's own
// config entries fall back to.
Result<Manifest> ParseManifestForInputs(std::string_view raw);

// Every problem the checks find in a manifest that decoded, in the order
// found (not yet sorted), in the config form's words for a manifest written
// in that form.
Texts manifestProblems(const Manifest& m);

// One step of the checks: what it is, and the function that appends its
// problems.
struct StrictRun {
  const Manifest& m;
  Texts problems;
  // Set by the claim rules when some claim has an unusable name or an
  // unknown scope; the seat checks of claims then do not run.
  bool claimsIllFormed = false;
};
struct StrictStep {
  // The step's place in the fixed order.
  int step;
  std::string_view name;
  void (*run)(StrictRun&);
};
// The steps in run order; the rewording into the config form's words comes
// after them.
std::span<const StrictStep> strictSteps();

}  // namespace vorl::sdk::catalogue
