#include "sdk/catalogue/machine/templates.h"

#include "sdk/catalogue/document/resources.h"

namespace vorl::sdk::catalogue {

bool Templated(const Manifest& m) {
  for (const Values& resource : m.Resources) {
    if (memberOf(resource, "template") != nullptr) return true;
  }
  for (const Item& item : m.Items) {
    if (!item.Template.empty()) return true;
  }
  return false;
}

}  // namespace vorl::sdk::catalogue
