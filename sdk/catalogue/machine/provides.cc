/*
 * Looks for an offer that matches both name and scope exactly; a module without offers provides
 * nothing.
 */
#include "sdk/catalogue/machine/provides.h"

#include <algorithm>

namespace vorl::sdk::catalogue {

bool providesAt(const Manifest& m, std::string_view provision, std::string_view scope) {
  return std::any_of(m.Provides.begin(), m.Provides.end(),
                     [&](const Offer& offer) { return offer.Name == provision && offer.At() == scope; });
}

}  // namespace vorl::sdk::catalogue
