/*
 * Builds the list of published events by copying the module's own emits and appending vocabulary
 * events to it.
 */
#include "sdk/catalogue/document/events_logs.h"

#include <algorithm>

#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

Texts EmitsAll(const Manifest& m) {
  Texts all = m.Emits;
  if (m.Receives.empty()) return all;
  for (const std::string& event : vocabulary().ProvisionerEvents) {
    // The search covers names appended so far, so a repeated vocabulary entry is added once.
    if (std::find(all.begin(), all.end(), event) == all.end()) all.push_back(event);
  }
  return all;
}

}  // namespace vorl::sdk::catalogue
