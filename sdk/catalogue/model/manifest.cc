/*
 * Answers queries about seat claims from the manifest's own fields, copying nothing.
 */
#include "sdk/catalogue/model/manifest.h"

#include <algorithm>

namespace vorl::sdk::catalogue {

// The reference points into this claim or claimant, so it must not outlive them.
const Texts& Claim::ServesFor(const Manifest& claimant) const { return Serves.empty() ? claimant.Tools : Serves; }

bool Manifest::ClaimsSeat(std::string_view seat) const {
  return std::any_of(Claims.begin(), Claims.end(), [&](const Claim& c) { return c.Name == seat; });
}

}  // namespace vorl::sdk::catalogue
