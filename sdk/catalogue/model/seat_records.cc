/*
 * Answers two questions about a seat declaration by plain scans of its lists.
 */
#include "sdk/catalogue/model/seat_records.h"

#include <algorithm>

namespace vorl::sdk::catalogue {

bool SeatDeclaration::NamedByCaller(std::string_view verb) const {
  return std::ranges::find(ByCaller, verb) != ByCaller.end();
}

Texts SeatDeclaration::verbs() const {
  Texts all;
  // Room for the exact total, so the appends below do not reallocate.
  all.reserve(Accepts.size() + Emits.size() + Serves.size());
  all.insert(all.end(), Accepts.begin(), Accepts.end());
  all.insert(all.end(), Emits.begin(), Emits.end());
  for (const Verb& v : Serves) all.push_back(v.Name);
  return all;
}

}  // namespace vorl::sdk::catalogue
