/*
 * Answers questions about a manifest's claims and turns a whole manifest into JSON text and back
 * through the shared field table.
 */
#include "sdk/catalogue/manifest.h"

#include <algorithm>

#include "platform/json/value.h"

namespace vorl::sdk::catalogue {

// The reference points into this claim or into claimant, so both must outlive its use.
const Texts& Claim::ServesFor(const Manifest& claimant) const { return Serves.empty() ? claimant.Tools : Serves; }

bool Manifest::ClaimsSeat(std::string_view seat) const {
  return std::any_of(Claims.begin(), Claims.end(), [&](const Claim& c) { return c.Name == seat; });
}

Result<std::string> marshalFields(const Manifest& m) {
  json::Writer w;
  json::EncodeFields(w, m);
  if (w.Err()) return Fail(*w.Err());
  return w.Take();
}

Status decodeFields(std::string_view text, Manifest& out) {
  VORL_ASSIGN_OR_RETURN(json::Document doc, json::ParseWholeView(text));
  return json::ReadFields(doc.Root(), out, json::Mode::Strict);
}

}  // namespace vorl::sdk::catalogue
