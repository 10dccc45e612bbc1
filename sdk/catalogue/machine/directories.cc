#include "sdk/catalogue/machine/directories.h"

#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

bool placedOrAbsolute(std::string_view path) {
  if (path.starts_with('/')) return true;
  return path.starts_with("${dir:") && vocabulary().dirRef.Find(path).has_value();
}

}  // namespace vorl::sdk::catalogue
