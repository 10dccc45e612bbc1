// The setting keys a mergeable file takes: its "takes-settings" list, each
// entry a key alone or, in the config form, an object that lays the key
// under the file's own name for it.
#pragma once

#include <string>
#include <vector>

#include "sdk/catalogue/model/members.h"

namespace vorl::sdk::catalogue {

// One entry of a takes-settings list.
struct takenEntry {
  // The setting key.
  std::string key;
  // The name the file holds the value under; the key itself for a key alone.
  std::string as;
  // The entry was an object {key, as}.
  bool renamed = false;
  bool operator==(const takenEntry&) const = default;
};

// The entries of a takes-settings value in list order: a text item is a key
// alone, an object with exactly the two text members "key" and "as" a
// renamed key; every other item is skipped, and a value that is no list
// gives none.
std::vector<takenEntry> takenEntries(const json::Any& raw);

// The keys of the entries of the resource's "takes-settings", in order;
// empty when the member is absent or no list.
Texts takenKeyList(const Values& resource);

}  // namespace vorl::sdk::catalogue
